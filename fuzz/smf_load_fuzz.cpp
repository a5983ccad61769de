// Loads arbitrary bytes as an SMF image. Besides the sanitizers' checks that no byte outside the
// image is read, it checks what every load must give: a reason for each refusal, and for each
// loaded song records that form messages (a whole SysEx, or its packets one after the other),
// each starting with F0 and long enough to address a device, with the reader's warnings each about
// one of them, and one end record, last. (Times are not checked for order: a song's running time
// wraps modulo 2^32 ticks.)

#include <cstddef>
#include <cstdint>
#include <string>

#include "songs/Song.h"
#include "songs/SysExMessage.h"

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
    const CSongEventArray& records = song.m_events;
    const size_t count = records.GetSize();
    Check(count >= 1);
    const CSongEvent last = records.GetAt(count - 1);
    Check(last.m_length == 0 && last.m_pData == nullptr);
    Check(song.m_tickRate >= 134217 && song.m_tickRate <= 1677721);

    for (size_t i = 0; i + 1 < count; ++i) {
        const CSongEvent record = records.GetAt(i);
        // Every record but the end one holds bytes of the image; only the end record is empty.
        Check(record.m_length >= 1 && record.m_length < size && record.m_pData != nullptr);
    }

    // The messages cover every record but the end one, in order; each message's records but its
    // last go on in the next.
    CMessageWalk walk(song);
    CSysExMessage message;
    size_t next = 0;
    uint32_t index = 0;
    size_t warnings = 0;
    while (walk.Next(message)) {
        Check(message.m_nFirstRecord == next && message.m_nRecords >= 1 && message.m_nIndex == index++);
        uint64_t length = 0;
        for (size_t r = 0; r < message.m_nRecords; ++r) {
            const CSongEvent record = records.GetAt(message.m_nFirstRecord + r);
            Check(record.m_bMore == (r + 1 < message.m_nRecords));
            length += record.m_length;
        }
        const CSongEvent first = records.GetAt(message.m_nFirstRecord);
        Check(first.m_pData[0] == 0xF0 && message.m_nLength == length && length >= 5);
        Check(message.m_nFirstTick == first.m_time &&
              message.m_nLastTick == records.GetAt(message.m_nFirstRecord + message.m_nRecords - 1).m_time);
        // Whole messages end with F7; a packet chain's last packet ends it or a warning says not.
        const CSongEvent end = records.GetAt(message.m_nFirstRecord + message.m_nRecords - 1);
        if (end.m_pData[end.m_length - 1] != 0xF7)
            Check(!message.m_warnings.empty());
        warnings += message.m_warnings.size();
        next = message.m_nFirstRecord + message.m_nRecords;
    }
    Check(next == count - 1);
    Check(warnings == song.m_warnings.size() && song.m_warningRecords.size() == song.m_warnings.size());
    Check(CMessageWalk::CountMessages(song) == index);
    return 0;
}
