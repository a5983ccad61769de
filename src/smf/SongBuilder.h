#pragma once
// The track set that song loading uses: keeps the SysEx messages as records, the first name and
// copyright texts and the last tempo.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "smf/SmfTrackSet.h"

class CSongBuilder : public CSmfTrackSet
{
  public:
    std::string m_strName;      // every byte of the first non-empty name, NULs included
    std::string m_strCopyright; // the same for the copyright
    uint32_t m_tickRate = 0;    // of the last tempo event in walk order; 805306 without one
    // What a user should know about how the file was read: SysEx messages sent as stored though
    // they lack their F7. One line each, "track N, tick T: ...".
    std::vector<std::string> m_warnings;

    // Walks the open tracks (see Merge) into m_pEvents, which must be set: the kept SysEx records
    // at 96 ticks per quarter note, then the end record. False when the file is refused.
    [[nodiscard]] bool Run();

    [[nodiscard]] bool OnSysEx(const CSmfEventData& data) override;
    [[nodiscard]] bool OnEscape(const CSmfEventData& data) override;
    void OnTrackEnd() override;
    void OnName(const CSmfEventData& data) override;
    void OnCopyright(const CSmfEventData& data) override;
    void OnTempo(uint32_t tickRate) override;

  private:
    // A SysEx stored as packets: an F0 packet without F7, then F7 packets up to one that ends
    // with F7. Its packets are held until it ends, so that its records (one per packet, each at
    // its own time) are kept or dropped together, and nothing is stored between them.
    struct COpenMessage
    {
        int32_t m_nTrack = -1; // -1: no message is open
        uint32_t m_firstTime = 0;
        uint64_t m_nLength = 0;
        std::vector<std::pair<uint32_t, std::vector<uint8_t>>> m_packets;
    };

    // Stores the open message's packets, if it is long enough to address a device. why: null
    // when its last packet ended it with F7, else how it ended without one (for the warning).
    void EndOpenMessage(const char* why);
    void Keep(uint32_t time, const uint8_t* bytes, size_t length, bool more);

    COpenMessage m_open;
};
