#include "songs/ImageArena.h"

#include <sanitizer/asan_interface.h>
#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <new>

namespace {
constexpr size_t kHugePage = size_t{2} << 20;
constexpr size_t kBlockSize = size_t{32} << 20;
constexpr size_t kOwnBlockFrom = kBlockSize / 4; // a larger image gets a block of its own
// gcc says it builds with AddressSanitizer by __SANITIZE_ADDRESS__, clang by __has_feature.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TOVREX_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(TOVREX_ASAN)
// Under AddressSanitizer a slice is followed by poisoned bytes, as a heap block is, so that a
// read past a file's image is reported and does not pass unseen into the next one.
constexpr size_t kGap = 32;
#else
constexpr size_t kGap = 0;
#endif

size_t RoundUp(size_t size, size_t to)
{
    return (size + to - 1) / to * to;
}
} // namespace

// One mapping, aligned to a huge page so that the kernel can back it with them; the slices are
// taken from its start on. Slices may be freed on any thread.
class CImageArena::CBlock
{
  public:
    explicit CBlock(size_t size)
    {
        if (size > SIZE_MAX - kHugePage)
            throw std::bad_alloc();
        m_mapped = size + kHugePage; // room to start on a huge page's boundary
        m_pMapping = ::mmap(nullptr, m_mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (m_pMapping == MAP_FAILED)
            throw std::bad_alloc();
        const auto at = reinterpret_cast<uintptr_t>(m_pMapping);
        m_pBase = reinterpret_cast<uint8_t*>(RoundUp(at, kHugePage));
        m_size = size;
        // Only an advice: without huge pages the block is made of ordinary ones.
        (void)::madvise(m_pBase, m_size, MADV_HUGEPAGE);
        ASAN_POISON_MEMORY_REGION(m_pBase, m_size);
    }
    ~CBlock()
    {
        ASAN_UNPOISON_MEMORY_REGION(m_pBase, m_size);
        ::munmap(m_pMapping, m_mapped);
    }
    CBlock(const CBlock&) = delete;
    CBlock& operator=(const CBlock&) = delete;

    // size bytes from the free end; null when they do not fit.
    uint8_t* Take(size_t size)
    {
        const std::lock_guard lock(m_mutex);
        if (size > m_size - m_used || m_size - m_used - size < kGap)
            return nullptr;
        uint8_t* slice = m_pBase + m_used;
        m_used += size + kGap;
        ++m_nSlices;
        ASAN_UNPOISON_MEMORY_REGION(slice, size);
        return slice;
    }

    // A slice was freed: the last one taken goes back to the free end, and with none left the
    // whole block is free again.
    void Free(const uint8_t* slice, size_t size)
    {
        const std::lock_guard lock(m_mutex);
        ASAN_POISON_MEMORY_REGION(slice, size);
        --m_nSlices;
        if (m_nSlices == 0)
            m_used = 0;
        else if (slice + size + kGap == m_pBase + m_used)
            m_used -= size + kGap;
    }

  private:
    void* m_pMapping = nullptr;
    size_t m_mapped = 0;
    uint8_t* m_pBase = nullptr;
    size_t m_size = 0;
    std::mutex m_mutex;
    size_t m_used = 0;
    size_t m_nSlices = 0;
};

std::shared_ptr<uint8_t[]> CImageArena::Take(size_t size)
{
    if (size == 0)
        throw std::bad_alloc();
    std::shared_ptr<CBlock> block;
    uint8_t* slice = nullptr;
    if (size >= kOwnBlockFrom) {
        if (size > SIZE_MAX - kHugePage - kGap)
            throw std::bad_alloc();
        block = std::make_shared<CBlock>(RoundUp(size + kGap, kHugePage));
        slice = block->Take(size);
    } else {
        if (m_pBlock != nullptr)
            slice = m_pBlock->Take(size);
        if (slice == nullptr) {
            m_pBlock = std::make_shared<CBlock>(kBlockSize);
            slice = m_pBlock->Take(size);
        }
        block = m_pBlock;
    }
    // The slice holds its block; freeing it gives its bytes back to the block.
    return {slice, [block, size](uint8_t* bytes) { block->Free(bytes, size); }};
}
