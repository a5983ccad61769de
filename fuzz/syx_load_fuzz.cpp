// Loads arbitrary bytes as a .syx file, from memory and through the file reader that checks the
// bytes as they are read. Besides the sanitizers' checks, every input must give: a refusal with
// a reason, the same from both; or one record per message, back to back over the whole file, each
// F0, data bytes, F7, at strictly increasing ticks, then the end record.

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "songs/Song.h"
#include "songs/SyxFile.h"

namespace {
void Check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

const std::string& FilePath()
{
    static const std::string path = [] {
        char folder[] = "/tmp/syx_load_fuzz.XXXXXX";
        Check(::mkdtemp(folder) != nullptr);
        return std::string(folder) + "/f.syx";
    }();
    return path;
}

void WriteFile(const uint8_t* data, size_t size)
{
    const int fd = ::open(FilePath().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    Check(fd >= 0);
    size_t done = 0;
    while (done < size) {
        const ssize_t got = ::write(fd, data + done, size - done);
        Check(got > 0);
        done += static_cast<size_t>(got);
    }
    ::close(fd);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The gap comes from the first byte, so long and short gaps are both tried.
    if (size == 0)
        return 0;
    const uint32_t gapMs = data[0] * 200u;
    ++data;
    --size;

    CSong song;
    std::string reason;
    const int loaded = CSyxFile::LoadImage(data, size, gapMs, song, song.m_events, &reason);

    WriteFile(data, size);
    CSong fromFile;
    std::string fileReason;
    Check(LoadSyxFile(fromFile, FilePath(), gapMs, &fileReason) == loaded);
    Check(fileReason == reason);
    if (loaded == 0) {
        Check(!reason.empty());
        return 0;
    }
    Check(song.m_tickRate == CSyxFile::kTickRate && fromFile.m_strName == song.m_strName);
    const size_t count = song.m_events.GetSize();
    Check(count >= 2 && fromFile.m_events.GetSize() == count);
    size_t at = 0;
    for (size_t i = 0; i < count; ++i) {
        const CSongEvent record = song.m_events.GetAt(i);
        const CSongEvent other = fromFile.m_events.GetAt(i);
        Check(record.m_time == other.m_time && record.m_length == other.m_length);
        if (i > 0)
            Check(record.m_time > song.m_events.GetAt(i - 1).m_time);
        if (i + 1 == count) {
            Check(record.m_length == 0 && at == size);
            break;
        }
        Check(record.m_length >= 2 && at + record.m_length <= size);
        Check(std::memcmp(record.m_pData, data + at, record.m_length) == 0);
        Check(std::memcmp(other.m_pData, record.m_pData, record.m_length) == 0);
        Check(record.m_pData[0] == 0xF0 && record.m_pData[record.m_length - 1] == 0xF7);
        for (uint32_t b = 1; b + 1 < record.m_length; ++b)
            Check(record.m_pData[b] < 0x80);
        at += record.m_length;
    }
    return 0;
}
