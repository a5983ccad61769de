#include "smf/SmfEventHandler.h"

#include <algorithm>
#include <cstring>

#include "smf/SmfTrack.h"
#include "smf/SmfTrackSet.h"
#include "smf/TempoToTickRate.h"
#include "smf/Vlq.h"

namespace {
constexpr uint32_t kMaxSysExLength = 32766; // bytes after the length field; 32767 with the F0
constexpr uint32_t kMaxMetaLength = 32767;
constexpr int32_t kTempoEventSize = 6; // FF 51 03 and three tempo bytes

// Length of an event whose length field starts `before` bytes into it: before + field + value.
int32_t LengthWithField(const CSmfTrack& t, int32_t before)
{
    if (t.Remaining() < static_cast<size_t>(before))
        return CSmfEventHandler::kPastTrackEnd;
    const uint8_t* field = t.m_pPos + before;
    uint32_t value = 0;
    int nBytes = 0;
    if (!ReadVlqBounded(field, t.m_pEnd, value, nBytes))
        return CSmfEventHandler::kPastTrackEnd;
    // The bounded reading stops after four bytes even when the fourth says that more follow.
    if ((field[nBytes - 1] & 0x80) != 0)
        return CSmfEventHandler::kLengthFieldTooLong;
    // At most 2 + 4 + (2^28 - 1): no overflow.
    return before + nBytes + static_cast<int32_t>(value);
}

// Skips a meta event whose length must be `expected`.
bool SkipSized(CSmfTrackSet& set, CSmfTrack& t, uint32_t expected, const char* complaint)
{
    uint32_t length = 0;
    int nBytes = 0;
    if (t.Remaining() < 2 || !ReadVlqBounded(t.m_pPos + 2, t.m_pEnd, length, nBytes))
        return set.FailEvent("event runs past the end of the track");
    if (length != expected)
        return set.FailEvent(complaint);
    const size_t size = 2 + static_cast<size_t>(nBytes) + length;
    if (size > t.Remaining())
        return set.FailEvent("event runs past the end of the track");
    t.m_pPos += size;
    return true;
}

void Skip(CSmfTrack& t, uint32_t count)
{
    t.m_pPos += std::min<size_t>(count, t.Remaining());
}
} // namespace

bool CSmfEventHandler::Process(CSmfTrack& t)
{
    if (!Fits(t)) {
        const bool tooLong = Length(t) == kLengthFieldTooLong;
        t.m_pPos = t.m_pEnd;
        return m_pSet->FailEvent(tooLong ? "length field written with more than 4 bytes"
                                         : "event runs past the end of the track");
    }
    if (!Read(t))
        return false;
    return Apply();
}

bool CSmfEventHandler::Fits(const CSmfTrack& t) const
{
    const int32_t length = Length(t);
    return length >= 0 && static_cast<size_t>(length) <= t.Remaining();
}

int32_t CSmfSysExHandler::Length(const CSmfTrack& t) const
{
    return LengthWithField(t, 1);
}

bool CSmfSysExHandler::Read(CSmfTrack& t)
{
    if (t.IsExhausted())
        return m_pSet->FailEvent("event runs past the end of the track");
    const uint8_t status = *t.m_pPos++;
    uint32_t length = 0;
    if (!ReadVlq(t.m_pPos, t.m_pEnd, length) || length > t.Remaining()) {
        t.m_pPos = t.m_pEnd;
        return m_pSet->FailEvent("event runs past the end of the track");
    }
    if (length > kMaxSysExLength) {
        Skip(t, length);
        m_data.Clear();
        return m_pSet->FailEvent("SysEx or F7 event longer than 32766 bytes");
    }
    m_data.SetSysEx(status, t.m_pPos, static_cast<int32_t>(length));
    t.m_pPos += length;
    return true;
}

bool CSmfSysExHandler::Apply()
{
    return m_pSet->OnSysEx(m_data);
}

bool CSmfEscapeHandler::Apply()
{
    return m_pSet->OnEscape(m_data);
}

int32_t CSmfMetaHandler::Length(const CSmfTrack& t) const
{
    return LengthWithField(t, 2);
}

bool CSmfMetaHandler::Read(CSmfTrack& t)
{
    if (t.Remaining() < 2)
        return m_pSet->FailEvent("event runs past the end of the track");
    const uint8_t type = t.m_pPos[1];
    t.m_pPos += 2;
    uint32_t length = 0;
    if (!ReadVlq(t.m_pPos, t.m_pEnd, length)) {
        t.m_pPos = t.m_pEnd;
        return m_pSet->FailEvent("event runs past the end of the track");
    }
    m_data.m_kind = type;
    if (length >= 1 && length <= kMaxMetaLength && length <= t.Remaining()) {
        std::memcpy(m_data.Allocate(type, static_cast<int32_t>(length)), t.m_pPos, length);
        t.m_pPos += length;
    } else {
        // An empty or oversized body is passed over, not refused.
        Skip(t, length);
        m_data.Clear();
    }
    return true;
}

bool CSmfMetaHandler::Apply()
{
    if (m_data.m_kind == 3)
        m_pSet->OnName(m_data);
    else if (m_data.m_kind == 2)
        m_pSet->OnCopyright(m_data);
    return true;
}

int32_t CSmfFixedMetaHandler::Length(const CSmfTrack& t) const
{
    return LengthWithField(t, 2);
}

bool CSmfTempoHandler::Decode(CSmfTrack& t)
{
    // The tempo is always the three bytes after the length byte, whatever that byte says; when
    // they are not all inside the track the file is broken there.
    if (t.Remaining() < static_cast<size_t>(kTempoEventSize)) {
        t.m_pPos = t.m_pEnd;
        return m_pSet->FailEvent("tempo event cut off at the end of the track");
    }
    const uint8_t* p = t.m_pPos;
    const uint32_t tempo = (uint32_t{p[3]} << 16) | (uint32_t{p[4]} << 8) | uint32_t{p[5]};
    m_tickRate = TempoToTickRate(tempo);
    t.m_pPos += kTempoEventSize;
    return true;
}

bool CSmfTempoHandler::Apply()
{
    m_pSet->OnTempo(m_tickRate);
    return true;
}

bool CSmfTimeSigHandler::Decode(CSmfTrack& t)
{
    return SkipSized(*m_pSet, t, 4, "time signature whose length is not 4");
}

bool CSmfKeySigHandler::Decode(CSmfTrack& t)
{
    return SkipSized(*m_pSet, t, 2, "key signature whose length is not 2");
}

bool CSmfChannelHandler::Read(CSmfTrack& t)
{
    if (t.IsExhausted())
        return m_pSet->FailEvent("event runs past the end of the track");
    const uint8_t b = *t.m_pPos++;
    size_t nData = 0;
    if (b >= 0xF0) {
        // System common and real-time messages leave the running status alone.
        nData = (b == 0xF1 || b == 0xF3 || b == 0xF5) ? 1 : (b == 0xF2 ? 2 : 0);
    } else if (b >= 0x80) {
        t.m_status = b;
        nData = (b >= 0xC0 && b <= 0xDF) ? 1 : 2;
    } else {
        if (t.m_status == 0)
            return m_pSet->FailEvent("data byte where a status byte is needed (no running status)");
        // b is the message's first data byte.
        nData = (t.m_status >= 0xC0 && t.m_status <= 0xDF) ? 0 : 1;
    }
    // Data bytes are taken as they come, whatever their value.
    if (nData > t.Remaining())
        return m_pSet->FailEvent("channel message runs past the end of the track");
    t.m_pPos += nData;
    return true;
}
