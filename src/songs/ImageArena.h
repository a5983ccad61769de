#pragma once
// Memory for the images of a folder's files, handed out in slices of large blocks backed by huge
// pages where the kernel has them. Each fresh 4 KiB page costs a fault, and on some virtual
// machines its first access costs microseconds more: a folder of 100 MB is 25,000 of them, and
// with 2 MiB pages 50.

#include <cstddef>
#include <cstdint>
#include <memory>

class CImageArena
{
  public:
    CImageArena() = default;
    CImageArena(const CImageArena&) = delete;
    CImageArena& operator=(const CImageArena&) = delete;

    // size bytes (size > 0), not initialised. The slice keeps its block alive, so it may outlive
    // the arena. When the slice taken last is freed before another is taken, its bytes are taken
    // again by the next: a refused file, or one whose song copied out what it keeps, leaves no
    // hole. Throws std::bad_alloc when the memory cannot be had.
    [[nodiscard]] std::shared_ptr<uint8_t[]> Take(size_t size);

    // Lets go of the current block: it is unmapped once its last slice is freed.
    void Reset() { m_pBlock.reset(); }

  private:
    class CBlock;
    std::shared_ptr<CBlock> m_pBlock; // where small slices are taken from
};
