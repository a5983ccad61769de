#pragma once
// One SysEx message of a song as everything past the reader sees it: its records (one for a
// whole message, one per packet for a SysEx stored as packets), where it comes from, its length,
// its first and last tick and what the reader warned about it. The walk below is the one place
// that finds messages among records; counters, size checks, logs and the sender all use it.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class CSong;
class CSongEventArray;

struct CSysExMessage
{
    const CSong* m_pSong = nullptr; // its file; borrowed for as long as the song lives
    uint32_t m_nIndex = 0;          // among its file's messages, from 0
    size_t m_nFirstRecord = 0;      // its records in the song: m_nRecords from this one
    size_t m_nRecords = 0;
    uint64_t m_nLength = 0; // bytes of all its records
    uint32_t m_nFirstTick = 0;
    uint32_t m_nLastTick = 0;
    // What the reader said about it, one line each; empty for nearly every message.
    std::vector<std::string> m_warnings;

    [[nodiscard]] bool IsPackets() const { return m_nRecords > 1; }
    // The bare file name of its song; empty without one.
    [[nodiscard]] const std::string& GetFileName() const;
};

class CMessageWalk
{
  public:
    // song must outlive the walk and not change during it.
    explicit CMessageWalk(const CSong& song) : m_song(song) {}

    // The next message of the song, or false once the walk reached the song's end record (or
    // its last record, for a song built without one).
    [[nodiscard]] bool Next(CSysExMessage& message);

    // Whether the record at index goes on in the next one: flagged so, and followed by a record
    // of its song that is not the end record. A packet flagged as going on just before the end
    // record ends its message there, so the sender never waits for a packet that cannot come.
    [[nodiscard]] static bool GoesOn(const CSongEventArray& records, size_t index);
    // The song's messages, every packet of one counted once.
    [[nodiscard]] static uint64_t CountMessages(const CSong& song);

  private:
    const CSong& m_song;
    size_t m_nRecord = 0;
    uint32_t m_nIndex = 0;
    size_t m_nWarning = 0; // the next of the song's warnings not yet handed out
};
