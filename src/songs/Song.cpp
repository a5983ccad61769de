#include "songs/Song.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <new>
#include <system_error>

#include "smf/SmfSongReader.h"

namespace
{
constexpr size_t kSmallestImage = 15;            // 14 bytes cannot hold a header and a track
constexpr uint64_t kLargestFile = 0xFFFFFFFFu;   // file sizes are unsigned 32-bit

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
}

int CSong::Load(const std::string& path, CSongEventArray& events, std::string* pReason)
{
    m_strName.clear();
    m_strCopyright.clear();

    // Non-blocking, so that a FIFO or device under a file's name cannot hang the open.
    const CFileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (file.Get() < 0)
        return Refuse(pReason, "cannot open: " + ErrnoText(errno));
    struct stat info{};
    if (::fstat(file.Get(), &info) != 0)
        return Refuse(pReason, "cannot open: " + ErrnoText(errno));
    if (S_ISDIR(info.st_mode))
        return Refuse(pReason, "cannot open: " + ErrnoText(EISDIR));
    if (!S_ISREG(info.st_mode))
        return Refuse(pReason, "cannot open: not a regular file");
    const auto size = static_cast<uint64_t>(info.st_size);
    if (size > kLargestFile)
        return Refuse(pReason, "file too large (" + std::to_string(size) + " bytes)");

    std::unique_ptr<uint8_t[]> image;
    try {
        image = std::make_unique_for_overwrite<uint8_t[]>(size);
    } catch (const std::bad_alloc&) {
        return Refuse(pReason, "out of memory reading " + std::to_string(size) + " bytes");
    }
    // One read normally delivers the whole file; the loop only covers reads the kernel cuts short.
    size_t done = 0;
    while (done < size) {
        const ssize_t got = ::read(file.Get(), image.get() + done, size - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return Refuse(pReason, "read failed: " + ErrnoText(errno));
        if (got == 0)
            break;
        done += static_cast<size_t>(got);
    }
    if (done != size) {
        return Refuse(pReason, "read failed: " + std::to_string(done) + " of " + std::to_string(size) +
                                   " bytes delivered");
    }
    return LoadImage(image.get(), static_cast<size_t>(size), events, pReason);
}

int CSong::LoadImage(const uint8_t* begin, size_t size, CSongEventArray& events, std::string* pReason)
{
    m_strName.clear();
    m_strCopyright.clear();
    m_warnings.clear();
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
        return 1;
    } catch (const std::bad_alloc&) {
        return Refuse(pReason, "out of memory");
    }
}
