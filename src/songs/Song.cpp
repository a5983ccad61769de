#include "songs/Song.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "smf/SmfSongReader.h"
#include "songs/ImageArena.h"

namespace {
constexpr size_t kSmallestImage = 15;          // 14 bytes cannot hold a header and a track
constexpr uint64_t kLargestFile = 0xFFFFFFFFu; // file sizes are unsigned 32-bit
constexpr size_t kHeaderChunkSize = 14;
constexpr size_t kFirstPiece = 64 * 1024; // a header normally lies at the very start
constexpr size_t kLaterPiece = 4 * 1024 * 1024;

int Refuse(std::string* pReason, std::string why)
{
    if (pReason != nullptr)
        *pReason = std::move(why);
    return 0;
}

std::string ErrnoText(int error)
{
    return std::generic_category().message(error);
}

class CFileDescriptor
{
  public:
    explicit CFileDescriptor(int fd) : m_nFd(fd) {}
    ~CFileDescriptor()
    {
        if (m_nFd >= 0)
            ::close(m_nFd);
    }
    CFileDescriptor(const CFileDescriptor&) = delete;
    CFileDescriptor& operator=(const CFileDescriptor&) = delete;
    [[nodiscard]] int Get() const { return m_nFd; }

  private:
    int m_nFd;
};

// Opens path for reading and checks that it is a regular file of at most kLargestFile bytes.
int OpenFile(const std::string& path, std::optional<CFileDescriptor>& file, uint64_t& size,
             std::string* pReason)
{
    // Non-blocking, so that a FIFO or device under a file's name cannot hang the open.
    file.emplace(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (file->Get() < 0)
        return Refuse(pReason, "cannot open: " + ErrnoText(errno));
    struct stat info
    {
    };
    if (::fstat(file->Get(), &info) != 0)
        return Refuse(pReason, "cannot open: " + ErrnoText(errno));
    if (S_ISDIR(info.st_mode))
        return Refuse(pReason, "cannot open: " + ErrnoText(EISDIR));
    if (!S_ISREG(info.st_mode))
        return Refuse(pReason, "cannot open: not a regular file");
    size = static_cast<uint64_t>(info.st_size);
    if (size > kLargestFile)
        return Refuse(pReason, "file too large (" + std::to_string(size) + " bytes)");
    return 1;
}

// Reads count bytes at offset into `into`. One read normally delivers them; the loop only covers
// reads the kernel cuts short. 1 when all arrived.
int ReadAt(int fd, uint8_t* into, size_t count, uint64_t offset, uint64_t fileSize, std::string* pReason)
{
    size_t done = 0;
    while (done < count) {
        const ssize_t got = ::pread(fd, into + done, count - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return Refuse(pReason, "read failed: " + ErrnoText(errno));
        if (got == 0)
            break;
        done += static_cast<size_t>(got);
    }
    if (done != count) {
        return Refuse(pReason, "read failed: " + std::to_string(offset + done) + " of " +
                                   std::to_string(fileSize) + " bytes delivered");
    }
    return 1;
}

// Maps in the fresh pages that a read is about to fill, in one call: otherwise the kernel takes a
// page fault for each 4 KiB page in the middle of copying the file into it. Only an advice: a
// kernel without it (before 5.14) leaves the pages to fault in as before.
void Prefault(uint8_t* from, size_t count)
{
    // A smaller image takes a few faults at most (heap pages mapped already, or part of a huge
    // page): the call would only cost.
    constexpr size_t kWorthIt = 256 * 1024;
    const auto page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
    if (count < kWorthIt || page == 0)
        return;
    const uintptr_t first = (reinterpret_cast<uintptr_t>(from) + page - 1) & ~(page - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(from) + count) & ~(page - 1);
    if (end > first)
        (void)::madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE);
}
} // namespace

int CSong::Load(const std::string& path, CSongEventArray& events, std::string* pReason, CImageArena* pArena)
{
    m_strName.clear();
    m_strCopyright.clear();
    std::optional<CFileDescriptor> file;
    uint64_t size = 0;
    if (OpenFile(path, file, size, pReason) == 0)
        return 0;
    if (size < kSmallestImage)
        return Refuse(pReason, "file too small (" + std::to_string(size) + " bytes)");

    try {
        // The header is looked for piece by piece, so that a large file without one (anything
        // named .mid) is refused having held only a piece of it. Pieces overlap by 13 bytes: a
        // header is only taken where its 14 bytes lie inside the piece.
        std::vector<uint8_t> piece(static_cast<size_t>(std::min<uint64_t>(size, kFirstPiece)));
        uint64_t at = 0;
        size_t count = 0;
        uint64_t header = 0;
        for (;;) {
            count = static_cast<size_t>(std::min<uint64_t>(size - at, piece.size()));
            if (ReadAt(file->Get(), piece.data(), count, at, size, pReason) == 0)
                return 0;
            CSmfReader probe;
            probe.SetImage(piece.data(), count);
            if (probe.FindHeader()) {
                header = at + static_cast<uint64_t>(probe.m_pHeader - piece.data());
                break;
            }
            if (probe.m_pHeader != nullptr || at + count == size)
                return Refuse(pReason, probe.m_strFailure);
            at += count - (kHeaderChunkSize - 1);
            if (piece.size() < kLaterPiece)
                piece.resize(static_cast<size_t>(std::min<uint64_t>(size, kLaterPiece)));
        }

        // Bytes before the header are never looked at again, so the image starts at it (or
        // earlier, to keep the 15 bytes a file needs: no header lies before the one found).
        const uint64_t start = std::min(header, size - kSmallestImage);
        const auto imageSize = static_cast<size_t>(size - start);
        std::shared_ptr<uint8_t[]> image = pArena != nullptr
                                               ? pArena->Take(imageSize)
                                               : std::make_unique_for_overwrite<uint8_t[]>(imageSize);
        // What the last piece holds of the image need not be read again.
        size_t have = 0;
        if (start >= at) {
            have = static_cast<size_t>(at + count - start);
            std::memcpy(image.get(), piece.data() + (start - at), have);
        }
        piece = {};
        Prefault(image.get() + have, imageSize - have);
        if (ReadAt(file->Get(), image.get() + have, imageSize - have, start + have, size, pReason) == 0)
            return 0;
        // The song keeps its messages where they lie in the image, when it can take it.
        const uint8_t* begin = image.get();
        events.AdoptImage(image, imageSize);
        const int loaded = LoadImage(begin, imageSize, events, pReason);
        events.TrimImage();
        return loaded;
    } catch (const std::bad_alloc&) {
        return Refuse(pReason, "out of memory reading " + std::to_string(size) + " bytes");
    }
}

int CSong::ReadFile(const std::string& path, std::unique_ptr<uint8_t[]>& image, size_t& imageSize,
                    std::string* pReason, const std::function<bool(const uint8_t*, size_t)>& look)
{
    std::optional<CFileDescriptor> file;
    uint64_t size = 0;
    if (OpenFile(path, file, size, pReason) == 0)
        return 0;
    try {
        image = std::make_unique_for_overwrite<uint8_t[]>(size);
    } catch (const std::bad_alloc&) {
        return Refuse(pReason, "out of memory reading " + std::to_string(size) + " bytes");
    }
    // Read piece by piece, each looked at as it comes, so that a file refused early (junk under
    // a song's name) is refused having held only the pieces up to the fault: the pages of the
    // image that are never read into are never touched.
    size_t have = 0;
    while (have < size) {
        const size_t count = static_cast<size_t>(std::min<uint64_t>(size - have, kLaterPiece));
        if (ReadAt(file->Get(), image.get() + have, count, have, size, pReason) == 0)
            return 0;
        have += count;
        if (look && !look(image.get(), have))
            break;
    }
    imageSize = have;
    return 1;
}

int CSong::LoadImage(const uint8_t* begin, size_t size, CSongEventArray& events, std::string* pReason)
{
    m_strName.clear();
    m_strCopyright.clear();
    m_warnings.clear();
    m_warningRecords.clear();
    if (size < kSmallestImage)
        return Refuse(pReason, "file too small (" + std::to_string(size) + " bytes)");
    try {
        // The reader holds 64 track cursors: on the heap, not on the caller's stack.
        auto reader = std::make_unique<CSmfSongReader>();
        reader->SetImage(begin, size);
        reader->m_builder.m_pEvents = &events;
        if (!reader->Parse())
            return Refuse(pReason, reader->m_strFailure);
        if (!reader->m_builder.Run())
            return Refuse(pReason, reader->m_builder.m_strFailure);
        m_strName = reader->GetName();
        m_strCopyright = reader->GetCopyright();
        m_tickRate = reader->m_builder.m_tickRate;
        m_warnings = std::move(reader->m_builder.m_warnings);
        m_warningRecords = std::move(reader->m_builder.m_warningRecords);
        return 1;
    } catch (const std::bad_alloc&) {
        return Refuse(pReason, "out of memory");
    } catch (const std::length_error& e) {
        return Refuse(pReason, e.what());
    }
}
