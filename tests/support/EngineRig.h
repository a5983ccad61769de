#pragma once
// The whole engine on virtual time and the fake output, with recording UI doubles: one line
// per test to set up a run.

#include <memory>
#include <string>
#include <vector>

#include "platform/VirtualSystem.h"
#include "sender/SmfSender.h"
#include "songs/SongList.h"
#include "support/EngineRecorders.h"
#include "support/FakeMidiOut.h"

class CEngineRig
{
public:
    // Free-running virtual time by default; manual time moves only through Step.
    explicit CEngineRig(bool manual = false, uint32_t startMs = 0);
    ~CEngineRig();
    CEngineRig(const CEngineRig&) = delete;
    CEngineRig& operator=(const CEngineRig&) = delete;

    // Appends a song and hands the list to the sender, as a successful scan does.
    void AddSong(const std::string& fileName, uint32_t tickRate, const std::vector<CRecordSpec>& records,
                 const std::string& name = "", const std::string& copyright = "");
    // Chooses the fake device "Synth" and starts a run with the recording progress window; on
    // manual time, returns once the worker waits for its first clock step. firstSong: the list
    // index the run starts at.
    [[nodiscard]] bool Start(bool withDlg = true, int firstSong = 0);
    // Free-running: waits (real time, bounded) until the worker has finished the run.
    [[nodiscard]] bool WaitFinished();
    // Manual: moves virtual time on by ms and waits until the worker waits again.
    [[nodiscard]] bool Step(uint32_t ms);

    // The bytes and virtual times of every message the device finished.
    [[nodiscard]] std::vector<std::pair<uint32_t, std::vector<uint8_t>>> SentTimes() const;

    const bool m_bManual;
    CVirtualSystem m_system;
    CFakeMidiOut m_midi;
    CSmfSender m_sender;
    CSongList m_list;
    CCallLog m_log;
    CRecordingDlg m_dlg;
    CRecordingHost m_host;
};
