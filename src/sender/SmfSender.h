#pragma once
// The sending engine: one per program, owned by the front end's main() and handed to whoever
// needs it. Its worker thread sends every SysEx message of the song list at its time; the UI
// thread starts, polls and stops it.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/MidiOutApi.h"
#include "platform/System.h"
#include "sender/MidiOutPort.h"
#include "sender/SendingDlg.h"
#include "sender/SenderHost.h"
#include "songs/SongList.h"

class CSmfSender
{
public:
    static constexpr uint32_t kDefaultTickRate = 805306;   // 120 beats per minute

    CSmfSender(IMidiOutApi& midi, ISystem& system);
    // Stops a run under way, then closes and releases the port.
    ~CSmfSender();
    CSmfSender(const CSmfSender&) = delete;
    CSmfSender& operator=(const CSmfSender&) = delete;

    // The host receives wake-ups (any thread) and message boxes (UI thread). Set it while no
    // run is under way.
    void SetHost(ISenderHost* host);

    // --- control, UI thread ---
    [[nodiscard]] bool SelectDevice(const std::string& name);
    // Starts a run over the attached song list with dlg as its progress window (or none).
    // True when a run was started; a failed start leaves no run, port or events behind.
    bool Start(ISendingDlg* dlg);
    // Safe at any time, any number of times. Once it returns the worker has ended (no more
    // sends, no more wake-ups for this run's texts), the port is closed, the progress window
    // is closed and forgotten, and the display hand-over is empty.
    void Stop();
    // The one-second poll: labels, done test with its message box, cancel, progress step.
    void Poll();
    // Applies what the worker handed over. Never runs inside Poll, nor Poll inside it.
    void FlushDisplay();
    void StepProgress();
    [[nodiscard]] bool IsRunning() const { return m_hStopEvent != nullptr; }

    // --- state hooks of the song list ---
    void SetSongList(CSongList* list);
    void SetTickRate(uint32_t rate);
    void ResetProgress(uint32_t totalTicks);

    // --- display hand-over, worker side ---
    void PostLabels(const std::string& fileName, const std::string& songName, const std::string& copyright);
    void PostFull();

    // --- worker: clock and scheduler ---
    void ResetClock();
    [[nodiscard]] bool ClockStep();
    [[nodiscard]] bool Schedule(uint32_t whole);
    void SendThreadProc(IAutoResetEvent& stopEvent);

    // --- observers ---
    [[nodiscard]] CMidiOutPort& GetPort() { return m_port; }
    [[nodiscard]] CSongList* GetSongList() const { return m_pSongList; }
    [[nodiscard]] uint32_t GetTickRate() const { return m_tickRate; }
    [[nodiscard]] uint32_t GetTotalTicks() const { return m_totalTicks; }
    [[nodiscard]] uint32_t GetElapsedTicks() const { return m_elapsedTicks.load(); }
    [[nodiscard]] uint32_t GetProgressStep() const { return m_progressStep; }
    [[nodiscard]] int GetPercent() const { return m_nPercent; }
    [[nodiscard]] bool GetErrorFlag() const { return m_bError; }
    [[nodiscard]] uint16_t GetMultiplier() const { return m_multiplier; }

private:
    struct CDisplayHandOver
    {
        std::mutex m_lock;
        std::string m_strFileName;
        std::string m_strSongName;
        std::string m_strCopyright;
        bool m_bLabelsPending = false;
        bool m_bFullPending = false;
    };

    [[nodiscard]] int Fetch();
    [[nodiscard]] bool SendPending();
    void PostCurrentLabels();
    void Wake();

    IMidiOutApi& m_midi;
    ISystem& m_system;
    ISenderHost* m_pHost = nullptr;

    std::unique_ptr<IWorkerThread> m_pThread;
    std::unique_ptr<IAutoResetEvent> m_hStopEvent;
    std::unique_ptr<IAutoResetEvent> m_hDoneEvent;
    CSongEventRef m_pending;   // time all ones, length 0, no bytes at construction
    bool m_bError = false;
    CSongList* m_pSongList = nullptr;
    ISendingDlg* m_pSendingDlg = nullptr;
    uint32_t m_totalTicks = 0;
    std::atomic<uint32_t> m_elapsedTicks{0};
    uint32_t m_progressStep = 0;
    uint32_t m_progressThreshold = 0;
    int m_nPercent = 0;
    CMidiOutPort m_port;
    uint32_t m_lastTime = 0;
    uint64_t m_accumulator = 0;   // wide: a long step loses no time
    uint32_t m_fraction = 0;      // 1/256 ticks not yet delivered
    uint16_t m_multiplier = 4;
    uint32_t m_tickRate = kDefaultTickRate;
    uint32_t m_currentTick = 0;
    uint32_t m_nextTick = 0;
    CDisplayHandOver m_display;
    bool m_bInPollOrFlush = false;
};
