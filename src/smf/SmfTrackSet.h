#pragma once
// The track cursors of one file and the walk that handles their events together in time order.

#include <cstdint>
#include <string>
#include <vector>

#include "smf/SmfTrack.h"

class CSmfEventData;
class CSongEventArray;

class CSmfTrackSet
{
  public:
    CSmfTrackSet() = default;
    virtual ~CSmfTrackSet() = default;
    CSmfTrackSet(const CSmfTrackSet&) = delete;
    CSmfTrackSet& operator=(const CSmfTrackSet&) = delete;

    std::vector<CSmfTrack> m_tracks;
    int32_t m_nTracks = 0;                // tracks opened
    int32_t m_nCurTrack = 0;              // the current track
    int32_t m_division = 0;               // ticks per quarter note, 1 to 32767
    bool m_bRescale = false;              // division is not 96
    int32_t m_time = 0;                   // time of the event being handled, in the file's ticks
    CSongEventArray* m_pEvents = nullptr; // receives the end record; not owned
    std::string m_strFailure;             // why the file was refused (the first failure)

    // Tracks 1..kCheckedTracks must be found when the count asks for them; past those, a track
    // that cannot be found or opened ends the list instead of refusing the file.
    static constexpr int32_t kCheckedTracks = 64;

    // Opens count tracks from `from` (limit: the image end); a count of 0 opens tracks until one
    // ends at limit. The set stops early, with the tracks found so far, at a track that ends
    // exactly at limit, or at the first one past kCheckedTracks that cannot be opened. False,
    // refusing the file, when one of the first kCheckedTracks that is still to be opened cannot
    // be. Every track takes at least 8 bytes of the image, so the image bounds their number.
    [[nodiscard]] bool Open(const uint8_t* from, const uint8_t* limit, int32_t count, int32_t division);
    // Handles every event of every track in time order (ties: lower track first; within a track,
    // file order), then stores the end record at the time of the last event handled. False at the
    // first malformed event; records stored before it stay.
    [[nodiscard]] bool Merge();
    // Handles the current track's next event with a handler made for its kind.
    [[nodiscard]] bool DispatchEvent();
    // m_time at 96 ticks per quarter note: trunc(m_time * 96 / division) modulo 2^32.
    [[nodiscard]] uint32_t GetHandedOnTime() const;
    // Records "malformed event in track N: detail" unless a failure is recorded; returns false.
    bool FailEvent(const char* detail);

    virtual CSmfTrack& GetCurrentTrack();
    // An F0 event: F0 and the bytes the file stores after its length (a whole message, or the
    // first packet of one when it does not end with F7); data lives for the call only.
    [[nodiscard]] virtual bool OnSysEx(const CSmfEventData& data);
    // An F7 event: F7 and the bytes after its length (a continuation packet or escaped bytes).
    [[nodiscard]] virtual bool OnEscape(const CSmfEventData& data);
    // The current track has no more events.
    virtual void OnTrackEnd();
    virtual void OnName(const CSmfEventData& data);      // meta type 3
    virtual void OnCopyright(const CSmfEventData& data); // meta type 2
    virtual void OnTempo(uint32_t tickRate);
};
