#pragma once
// A loaded song's messages with their times, a SysEx stored as packets (F0..., F7... at the same
// tick) joined again: what a receiver of the song gets. The end record is last, empty.

#include <vector>

#include "smf/SongEvent.h"
#include "support/SmfBuilder.h"

inline std::vector<CTimedBytes> MessagesOf(const CSongEventArray& events)
{
    std::vector<CTimedBytes> messages;
    bool more = false;
    for (size_t i = 0; i < events.GetSize(); ++i) {
        const CSongEvent event = events.GetAt(i);
        if (!more) {
            messages.push_back({event.m_time, {}});
        }
        messages.back().m_bytes.insert(messages.back().m_bytes.end(), event.m_pData,
                                       event.m_pData + event.m_length);
        more = event.m_bMore;
    }
    return messages;
}
