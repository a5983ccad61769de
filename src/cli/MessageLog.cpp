#include "MessageLog.h"

#include <cstring>

#include "sender/MidiOutPort.h"
#include "songs/SongList.h"
#include "songs/SysExMessage.h"

CListMessages::CListMessages(const CSongList& list, int firstSong, bool joined)
    : m_list(list), m_bJoined(joined), m_nSong(firstSong < 0 ? 0 : firstSong)
{}

std::optional<CListMessages::CMessage> CListMessages::Next()
{
    while (m_nSong < m_list.GetSize()) {
        // Within a message the output takes each packet on its own, or all of them joined.
        if (m_walk && m_nRecord < m_message.m_nFirstRecord + m_message.m_nRecords) {
            const size_t last = m_bJoined ? m_message.m_nFirstRecord + m_message.m_nRecords - 1 : m_nRecord;
            const CMessage unit{m_nSong, m_nRecord, last};
            m_nRecord = last + 1;
            return unit;
        }
        if (!m_walk) {
            m_walk.emplace(*m_list.GetSong(m_nSong));
        }
        if (m_walk->Next(m_message)) {
            m_nRecord = m_message.m_nFirstRecord;
            continue;
        }
        m_walk.reset();
        m_message = CSysExMessage{};
        m_nRecord = 0;
        ++m_nSong;
    }
    return std::nullopt;
}

bool CListMessages::Holds(const CMessage& message, const uint8_t* bytes, size_t length) const
{
    const CSongEventArray& records = m_list.GetSong(message.m_nSong)->m_events;
    size_t at = 0;
    for (size_t r = message.m_nFirst; r <= message.m_nLast; ++r) {
        const CSongEvent record = records.GetAt(r);
        if (record.m_length > length - at || std::memcmp(bytes + at, record.m_pData, record.m_length) != 0) {
            return false;
        }
        at += record.m_length;
    }
    return at == length;
}

std::vector<uint8_t> CListMessages::GetBytes(const CMessage& message) const
{
    const CSongEventArray& records = m_list.GetSong(message.m_nSong)->m_events;
    std::vector<uint8_t> bytes;
    for (size_t r = message.m_nFirst; r <= message.m_nLast; ++r) {
        const CSongEvent record = records.GetAt(r);
        bytes.insert(bytes.end(), record.m_pData, record.m_pData + record.m_length);
    }
    return bytes;
}

const std::string& CListMessages::GetFileName(const CMessage& message) const
{
    return m_list.GetSong(message.m_nSong)->m_strFileName;
}

void CMessageLog::Follow(const CSongList& list, int firstSong, const CMidiOutPort& port)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_pList = &list;
    m_nFirstSong = firstSong;
    m_pPort = &port;
    m_walk.reset();
    m_nLastMs = 0;
    m_taken = CTaken{};
}

void CMessageLog::Add(const uint8_t* bytes, uint32_t length)
{
    const uint32_t ms = m_clock.NowMs();
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_pList == nullptr) {
        return;
    }
    if (!m_walk) {
        // Whether packets go joined is the open port's to say.
        m_walk.emplace(*m_pList, m_nFirstSong, !m_pPort->CarriesPackets());
    }
    const std::optional<CListMessages::CMessage> expected = m_walk->Next();
    if (!expected || !m_walk->Holds(*expected, bytes, length)) {
        m_taken.m_other.emplace_back(m_taken.m_nCount, std::vector<uint8_t>(bytes, bytes + length));
    }
    for (uint32_t delta = ms - m_nLastMs;; delta >>= 7) {
        const auto low = static_cast<uint8_t>(delta & 0x7F);
        if (delta < 0x80) {
            m_taken.m_times.push_back(low);
            break;
        }
        m_taken.m_times.push_back(low | 0x80);
    }
    m_nLastMs = ms;
    ++m_taken.m_nCount;
}

CMessageLog::CTaken CMessageLog::TakeAll()
{
    std::lock_guard<std::mutex> guard(m_lock);
    CTaken taken = std::exchange(m_taken, CTaken{});
    m_taken.m_nStartMs = m_nLastMs;
    return taken;
}
