#pragma once
// A cursor over one track chunk ("MTrk") of an SMF image held in memory.

#include <cstddef>
#include <cstdint>

class CSmfTrack
{
  public:
    const uint8_t* m_pChunk = nullptr; // the chunk's "MTrk"; before the search, where it starts
    const uint8_t* m_pPos = nullptr;   // read position
    const uint8_t* m_pEnd = nullptr;   // one past the track's last byte (the image end until decided)
    int32_t m_time = 0;                // running time in the file's ticks; wraps as two's complement
    uint8_t m_status = 0;              // running status; 0 means none

    // Finds the next track chunk at or after from (limit: the image end), decides where the track
    // ends and rewinds it. The declared length is believed only when FF 2F 00 closes the track
    // exactly there; otherwise the end is found by a scan. False when no chunk is found or the first
    // delta time runs past the track's end. Afterwards m_pChunk + 8 <= m_pEnd <= limit.
    [[nodiscard]] bool Open(const uint8_t* from, const uint8_t* limit);
    // Searches from m_pPos for "MTrk" with at least 8 bytes from it to m_pEnd; on success m_pPos is
    // there.
    [[nodiscard]] bool FindChunk();
    // Ends the track (sets m_pEnd) at the first "MTrk" or just after the first FF 2F 00 that raw
    // bytes after the chunk header show, looking only at bytes before m_pEnd (the image end).
    void ScanForEnd();
    // Goes to the first event and reads the first delta time; false when it runs past the end.
    [[nodiscard]] bool Rewind();
    // Reads the delta time at the read position and adds it to the running time. False (nothing
    // moved) when its bytes run past the track's end.
    [[nodiscard]] bool ReadDelta(uint32_t& delta);

    [[nodiscard]] bool IsExhausted() const { return m_pPos == m_pEnd; }
    [[nodiscard]] size_t Remaining() const { return static_cast<size_t>(m_pEnd - m_pPos); }
};
