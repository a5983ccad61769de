#include "songs/SysExMessage.h"

#include "songs/Song.h"

const std::string& CSysExMessage::GetFileName() const
{
    static const std::string kNone;
    return m_pSong != nullptr ? m_pSong->m_strFileName : kNone;
}

bool CMessageWalk::GoesOn(const CSongEventArray& records, size_t index)
{
    return records.GetAt(index).m_bMore && index + 1 < records.GetSize() &&
           records.GetAt(index + 1).m_length != 0;
}

bool CMessageWalk::Next(CSysExMessage& message)
{
    const CSongEventArray& records = m_song.m_events;
    if (m_nRecord >= records.GetSize()) {
        return false;
    }
    const CSongEvent first = records.GetAt(m_nRecord);
    if (first.m_length == 0) {
        return false;
    }
    message.m_pSong = &m_song;
    message.m_nIndex = m_nIndex++;
    message.m_nFirstRecord = m_nRecord;
    message.m_nFirstTick = first.m_time;
    message.m_nLength = first.m_length;
    size_t last = m_nRecord;
    while (GoesOn(records, last)) {
        ++last;
        message.m_nLength += records.GetAt(last).m_length;
    }
    message.m_nLastTick = records.GetAt(last).m_time;
    message.m_nRecords = last - m_nRecord + 1;
    m_nRecord = last + 1;
    // The reader keeps its warnings in record order, each with the first record of its message.
    message.m_warnings.clear();
    while (m_nWarning < m_song.m_warnings.size() && m_nWarning < m_song.m_warningRecords.size() &&
           m_song.m_warningRecords[m_nWarning] <= last) {
        if (m_song.m_warningRecords[m_nWarning] >= message.m_nFirstRecord) {
            message.m_warnings.push_back(m_song.m_warnings[m_nWarning]);
        }
        ++m_nWarning;
    }
    return true;
}

uint64_t CMessageWalk::CountMessages(const CSong& song)
{
    CMessageWalk walk(song);
    CSysExMessage message;
    uint64_t count = 0;
    while (walk.Next(message)) {
        ++count;
    }
    return count;
}
