#pragma once
// The whole engine on virtual time and the fake output, with recording UI doubles: one line
// per test to set up a run.

#include <memory>
#include <string>
#include <vector>

#include "platform/System.h"
#include "platform/VirtualSystem.h"
#include "sender/SmfSender.h"
#include "songs/SongList.h"
#include "support/EngineRecorders.h"
#include "support/FakeMidiOut.h"

// The engine on a clock of the caller's: the fake device "Synth", the sender, the song list, and
// the recording progress window and host. A rig holds its clock in a base listed before this
// one, so the clock is made before the engine that runs on it and goes after it.
class CEngineParts
{
  public:
    explicit CEngineParts(ISystem& system);
    ~CEngineParts(); // stops the sender
    CEngineParts(const CEngineParts&) = delete;
    CEngineParts& operator=(const CEngineParts&) = delete;

    // Appends a song and hands the list to the sender, as a successful scan does.
    void AddSong(const std::string& fileName, uint32_t tickRate, const std::vector<CRecordSpec>& records,
                 const std::string& name = "", const std::string& copyright = "");
    // Chooses the fake device "Synth" and starts a run with the recording progress window.
    // firstSong: the list index the run starts at.
    [[nodiscard]] bool Start(bool withDlg = true, int firstSong = 0);
    // Waits (real time, bounded) until the worker has finished the run.
    [[nodiscard]] bool WaitFinished(uint32_t boundMs = 20000);

    // The bytes and clock times of every message the device finished.
    [[nodiscard]] std::vector<std::pair<uint32_t, std::vector<uint8_t>>> SentTimes() const;

    CFakeMidiOut m_midi;
    CSmfSender m_sender;
    CSongList m_list;
    CCallLog m_log;
    CRecordingDlg m_dlg;
    CRecordingHost m_host;
};

struct CVirtualClock
{
    CVirtualClock(uint32_t startMs, bool manual) : m_system(startMs, manual) {}
    CVirtualSystem m_system;
};

class CEngineRig : public CVirtualClock, public CEngineParts
{
  public:
    // Free-running virtual time by default; manual time moves only through Step.
    explicit CEngineRig(bool manual = false, uint32_t startMs = 0);

    // As CEngineParts::Start; on manual time, returns once the worker waits for its first clock
    // step.
    [[nodiscard]] bool Start(bool withDlg = true, int firstSong = 0);
    // Manual: moves virtual time on by ms and waits until the worker waits again.
    [[nodiscard]] bool Step(uint32_t ms);

    const bool m_bManual;
};
