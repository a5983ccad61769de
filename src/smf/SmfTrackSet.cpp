#include "smf/SmfTrackSet.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <queue>
#include <utility>

#include "smf/SmfEventHandler.h"
#include "smf/SongEvent.h"

bool CSmfTrackSet::Open(const uint8_t* from, const uint8_t* limit, int32_t count, int32_t division)
{
    m_division = division;
    m_bRescale = division != 96;
    m_tracks.clear();
    m_nTracks = 0;
    for (int32_t i = 0; count == 0 || i < count; ++i) {
        CSmfTrack track;
        if (!track.Open(from, limit)) {
            // The first 64 tracks are what a file has always been read as: one missing refuses it.
            // Past them a file must not be refused for what it never needed, padding or junk at
            // its end included: the tracks found are the file.
            if (i >= kCheckedTracks) {
                return true;
            }
            m_strFailure = "track chunk missing or unreadable (track " + std::to_string(i + 1) + ")";
            return false;
        }
        m_tracks.push_back(track);
        m_nTracks = i + 1;
        if (track.m_pEnd == limit) {
            return true;
        }
        from = track.m_pEnd;
    }
    return true;
}

bool CSmfTrackSet::Merge()
{
    // The tracks with events still to handle, earliest next event first, the lower track first
    // among equal times: a file of thousands of tracks costs a logarithm per event, not a scan.
    using CNext = std::pair<int64_t, int32_t>; // running time, track index
    std::priority_queue<CNext, std::vector<CNext>, std::greater<>> next;
    for (int32_t i = 0; i < m_nTracks; ++i) {
        const CSmfTrack& track = m_tracks[static_cast<size_t>(i)];
        if (!track.IsExhausted())
            next.emplace(int64_t{track.m_time}, i);
    }
    while (!next.empty()) {
        m_nCurTrack = next.top().second;
        next.pop();
        CSmfTrack& track = GetCurrentTrack();
        // The track stays current while its next event is still the earliest, so a file of one
        // track (or one far ahead of the others) costs no heap work per event.
        do {
            // Events at the same time in one track are handled without a new selection.
            for (;;) {
                m_time = track.m_time;
                if (!DispatchEvent())
                    return false;
                if (track.IsExhausted())
                    break;
                uint32_t delta = 0;
                if (!track.ReadDelta(delta))
                    return FailEvent("delta time runs past the end of the track");
                if (delta != 0)
                    break;
                if (track.IsExhausted())
                    return FailEvent("delta time 0 with no event after it");
            }
        } while (!track.IsExhausted() &&
                 (next.empty() || CNext{int64_t{track.m_time}, m_nCurTrack} < next.top()));
        if (track.IsExhausted())
            OnTrackEnd();
        else
            next.emplace(int64_t{track.m_time}, m_nCurTrack);
    }
    if (m_pEvents != nullptr)
        m_pEvents->AddEvent(GetHandedOnTime(), 0, nullptr);
    return true;
}

bool CSmfTrackSet::DispatchEvent()
{
    CSmfTrack& track = GetCurrentTrack();
    if (track.IsExhausted())
        return FailEvent("event runs past the end of the track");
    switch (track.m_pPos[0]) {
    case 0xF0: {
        CSmfSysExHandler handler(*this);
        return handler.Process(track);
    }
    case 0xF7: {
        CSmfEscapeHandler handler(*this);
        return handler.Process(track);
    }
    case 0xFF:
        if (track.Remaining() < 2)
            return FailEvent("FF is the last byte of the track");
        switch (track.m_pPos[1]) {
        case 0x2F:
            // End of track: whatever follows it in the chunk is ignored.
            track.m_pPos = track.m_pEnd;
            return true;
        case 0x51: {
            CSmfTempoHandler handler(*this);
            return handler.Process(track);
        }
        case 0x58: {
            CSmfTimeSigHandler handler(*this);
            return handler.Process(track);
        }
        case 0x59: {
            CSmfKeySigHandler handler(*this);
            return handler.Process(track);
        }
        default: {
            CSmfMetaHandler handler(*this);
            return handler.Process(track);
        }
        }
    default: {
        CSmfChannelHandler handler(*this);
        return handler.Process(track);
    }
    }
}

uint32_t CSmfTrackSet::GetHandedOnTime() const
{
    if (!m_bRescale || m_division <= 0)
        return static_cast<uint32_t>(m_time);
    // 64-bit product: no overflow; division truncates toward zero; the cast keeps it modulo 2^32.
    return static_cast<uint32_t>(int64_t{m_time} * 96 / m_division);
}

bool CSmfTrackSet::FailEvent(const char* detail)
{
    if (m_strFailure.empty())
        m_strFailure = "malformed event in track " + std::to_string(m_nCurTrack + 1) + ": " + detail;
    return false;
}

CSmfTrack& CSmfTrackSet::GetCurrentTrack()
{
    return m_tracks.at(static_cast<size_t>(m_nCurTrack));
}

bool CSmfTrackSet::OnSysEx(const CSmfEventData& /*data*/)
{
    return true;
}

bool CSmfTrackSet::OnEscape(const CSmfEventData& /*data*/)
{
    return true;
}

void CSmfTrackSet::OnTrackEnd() {}

void CSmfTrackSet::OnName(const CSmfEventData& /*data*/) {}

void CSmfTrackSet::OnCopyright(const CSmfEventData& /*data*/) {}

void CSmfTrackSet::OnTempo(uint32_t /*tickRate*/) {}
