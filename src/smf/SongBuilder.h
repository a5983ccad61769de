#pragma once
// The track set that song loading uses: keeps the SysEx messages as records, the first name and
// copyright texts and the last tempo.

#include <cstdint>
#include <string>

#include "smf/SmfTrackSet.h"

class CSongBuilder : public CSmfTrackSet
{
public:
    std::string m_strName;        // every byte of the first non-empty name, NULs included
    std::string m_strCopyright;   // the same for the copyright
    uint32_t m_tickRate = 0;      // of the last tempo event in walk order; 805306 without one

    // Walks the open tracks (see Merge) into m_pEvents, which must be set: the kept SysEx records
    // at 96 ticks per quarter note, then the end record. False when the file is refused.
    [[nodiscard]] bool Run();

    [[nodiscard]] bool OnSysEx(const CSmfEventData& data) override;
    void OnName(const CSmfEventData& data) override;
    void OnCopyright(const CSmfEventData& data) override;
    void OnTempo(uint32_t tickRate) override;
};
