#pragma once
// The track set that song loading uses: keeps the SysEx messages as records, the first name and
// copyright texts and the last tempo.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "smf/SmfTrackSet.h"

class CSongBuilder : public CSmfTrackSet
{
  public:
    std::string m_strName;      // every byte of the first non-empty name, NULs included
    std::string m_strCopyright; // the same for the copyright
    uint32_t m_tickRate = 0;    // of the last tempo event in walk order; 805306 without one
    // What a user should know about how the file was read: SysEx messages sent as stored though
    // they lack their F7, status bytes inside a continuation packet. One line each, "track N,
    // tick T: ...", in the order of the messages they are about.
    std::vector<std::string> m_warnings;
    // For each warning, the index of the first record of the message it is about.
    std::vector<size_t> m_warningRecords;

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
    // its own time) are kept or dropped together, and nothing is stored between them. A packet is
    // held as where its bytes lie in the image, not as a copy: a chain of hundreds of megabytes
    // then costs its image and nothing more.
    struct CPacket
    {
        uint32_t m_time;
        const uint8_t* m_pBody; // in the image: after the length field
        size_t m_nLength;       // of the body
    };
    struct COpenMessage
    {
        int32_t m_nTrack = -1; // -1: no message is open
        uint32_t m_firstTime = 0;
        uint8_t m_status = 0xF0; // of the first packet, which is not in its body
        uint64_t m_nLength = 0;
        std::vector<CPacket> m_packets;
        std::string m_strStatusWarning; // the first status byte met in a continuation packet
    };

    // Stores the open message's packets, if it is long enough to address a device. why: null
    // when its last packet ended it with F7, else how it ended without one (for the warning).
    void EndOpenMessage(const char* why);
    void Warn(std::string text);

    COpenMessage m_open;
};
