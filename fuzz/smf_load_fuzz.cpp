// Loads arbitrary bytes as an SMF image. Besides the sanitizers' checks that no byte outside the
// image is read, it checks what every load must give: a reason for each refusal, and for each
// loaded song SysEx records that start with F0 and one end record, last.

#include <cstddef>
#include <cstdint>
#include <string>

#include "songs/Song.h"

namespace {
void Check(bool condition)
{
    if (!condition)
        __builtin_trap();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CSong song;
    std::string reason;
    if (song.LoadImage(data, size, song.m_events, &reason) == 0) {
        Check(!reason.empty());
        return 0;
    }
    const size_t count = song.m_events.GetSize();
    Check(count >= 1);
    for (size_t i = 0; i + 1 < count; ++i) {
        const CSongEvent& e = song.m_events.GetAt(i);
        Check(e.m_length >= 5 && e.m_length <= 32767 && e.m_pData != nullptr && e.m_pData[0] == 0xF0);
    }
    const CSongEvent& last = song.m_events.GetAt(count - 1);
    Check(last.m_length == 0 && last.m_pData == nullptr);
    Check(song.m_tickRate >= 134217 && song.m_tickRate <= 1677721);
    return 0;
}
