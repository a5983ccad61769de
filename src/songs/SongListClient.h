#pragma once
// What a song list needs of the engine that plays it, so that the list knows no engine: the
// tick rate of the song its cursor is in, the progress total of a walk, a stop before its songs
// go, and the attachment of the list the next run walks. All calls come from the UI thread, or
// from the worker through the cursor while a run walks the list.

#include <cstdint>

class CSongList;

class ISongListClient
{
  public:
    virtual ~ISongListClient() = default;
    // The song the cursor has moved into plays at rate (already within the list's bounds).
    virtual void SetTickRate(uint32_t rate) = 0;
    // A walk was rewound: it covers totalTicks, and none of them has elapsed.
    virtual void ResetProgress(uint32_t totalTicks) = 0;
    // Ends a run under way, if any. Once it returns, no run reads any song list.
    virtual void Stop() = 0;
    // Attaches the list the next run walks; null detaches it.
    virtual void SetSongList(CSongList* list) = 0;
    // Whether a run under way walks list (its songs must then not be deleted).
    [[nodiscard]] virtual bool IsReading(const CSongList& list) const = 0;
};
