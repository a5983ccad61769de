#pragma once
// The sending engine: one per program, owned by the front end's main() and handed to whoever
// needs it. Its worker thread sends every SysEx message of the song list at its time; the UI
// thread starts, polls and stops it.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/MidiOutApi.h"
#include "platform/System.h"
#include "sender/MidiOutPort.h"
#include "sender/ProgressWindow.h"
#include "sender/SenderHost.h"
#include "sender/TickClock.h"
#include "songs/SongList.h"

enum class ESendResult
{
    Complete,
    Error,
    Cancelled,
    // Every message was sent, but the output said it may have lost some on their way (a JACK
    // xrun while messages were in flight). Never shown as a plain "Complete".
    Unconfirmed,
};

// How a run ended, for the front ends to tell. Valid once the run has been stopped.
struct CSendOutcome
{
    ESendResult m_result = ESendResult::Error;
    uint64_t m_nSent = 0;      // messages the output took whole
    uint64_t m_nBytesSent = 0; // their bytes
    // The message that failed or was cut: its file, its index among the file's messages, and
    // why. Empty file name when no message failed (a cancel between messages, a failed start).
    std::string m_strFileName;
    uint32_t m_nMessage = 0;
    std::string m_strReason;
    uint32_t m_nLength = 0;   // its length (of a SysEx sent as packets: all of its packets)
    uint32_t m_nBytesOut = 0; // of which went out on the wire before it was cut (closed with F7)
    // The cut message could not be closed with F7 on the wire: the device took none of it, or
    // went away while taking it.
    bool m_bLeftOpen = false;
    // m_nBytesOut is only a lower bound: the device went away while taking the message, so its
    // last word on how much it had taken may be short of what it took.
    bool m_bBytesOutAtLeast = false;
    // The failure may have lost messages counted in m_nSent too: the count is what the output
    // took, not what the receiver kept.
    bool m_bSentInDoubt = false;
    // The failed message is larger than the output carries whole: a new run to the same output
    // would fail the same way, so no resume point is given.
    bool m_bTooLarge = false;
    // The last message the output took whole (where a cancel stopped); empty file name when
    // none was.
    std::string m_strLastFile;
    uint32_t m_nLastMessage = 0;
    // Times the output said it may have lost messages it had taken, and when each was noticed
    // (ms since the run's clock started; one entry per time, several alike when one look found
    // several; only the first kMaxDoubtTimes). A count of warnings, not of lost messages.
    static constexpr size_t kMaxDoubtTimes = 100;
    uint32_t m_nDeliveryDoubts = 0;
    std::vector<uint32_t> m_doubtMs;
    // The files' own length (their last events at their tick rates) and how long the run took,
    // from the clock's start to the worker's end; 0 for a run that did not start.
    uint64_t m_nPlannedMs = 0;
    uint64_t m_nActualMs = 0;
    // Where a new run should start to send what this one did not: the file, and its index in
    // the song list. Empty (-1) when the run finished or nothing is left to send.
    std::string m_strResumeFile;
    int m_nResumeIndex = -1;
};

class CSmfSender final : public ISongListClient
{
  public:
    CSmfSender(IMidiOutApi& midi, ISystem& system);
    // Stops a run under way, then closes and releases the port.
    ~CSmfSender() override;
    CSmfSender(const CSmfSender&) = delete;
    CSmfSender& operator=(const CSmfSender&) = delete;

    // The host receives wake-ups (any thread) and message boxes (UI thread). Set it while no
    // run is under way.
    void SetHost(ISenderHost* host);

    // --- control, UI thread ---
    [[nodiscard]] bool SelectDevice(const std::string& name);
    // Starts a run over the attached song list with dlg as its progress window (or none),
    // from the song at index firstSong: the run sends, times and counts that song and those
    // after it as if the list held only them. True when a run was started; a failed start
    // leaves no run, port or events behind. A message larger than the opened output carries
    // whole fails the start, and the outcome names it. A firstSong outside the list (other than
    // 0 of an empty list) starts nothing.
    bool Start(ISendingDlg* dlg, int firstSong = 0);
    // As above, for a run of chosen songs: songs holds list indexes in the order they are sent
    // (the window's selection in table order, the files a command line names). The run sends,
    // times and counts only those, as if the list held only them; its resume point is a list
    // index. Starts nothing when an index is outside the list.
    bool Start(ISendingDlg* dlg, std::vector<int> songs);
    // Safe at any time, any number of times. Once it returns the worker has ended (no more
    // sends, no more wake-ups for this run's texts), the port is closed, the progress window
    // is closed and forgotten, and the display hand-over is empty. A message still going out
    // is cut (see Abort), so Stop never waits on a slow wire.
    void Stop() override;
    // Any thread: the run ends at the next message boundary. The message on the wire is
    // finished, nothing after it goes out; the worker then finishes and the next poll stops it.
    void RequestCancel();
    // Any thread: as RequestCancel, and the message in flight is cut at once (closed with F7
    // where it had started on the wire).
    void Abort();
    [[nodiscard]] const CSendOutcome& GetOutcome() const { return m_outcome; }
    // The clock's reading when the run under way (or the last run) started, for front ends that
    // time what they see against the run.
    [[nodiscard]] uint32_t GetRunStartMs() const { return m_nRunStartMs; }
    // The one-second poll: labels, done test with its message box, cancel, progress step.
    void Poll();
    // Applies what the worker handed over. Never runs inside Poll, nor Poll inside it.
    void FlushDisplay();
    // The poll's progress update: the percent is the share of the run's ticks that have
    // elapsed, at most 99 until the worker reports the end; the window also gets the file and
    // the times.
    void StepProgress();
    [[nodiscard]] bool IsRunning() const { return m_hStopEvent != nullptr; }
    // True once the worker of the run under way has finished (its done event is set or about to
    // be) and until the run is stopped. Any thread; a front end may poll at once when it sees it.
    [[nodiscard]] bool IsFinished() const { return m_bFinished.load(); }

    // --- state hooks of the song list ---
    void SetSongList(CSongList* list) override;
    void SetTickRate(uint32_t rate) override;
    void ResetProgress(uint32_t totalTicks) override;
    [[nodiscard]] bool IsReading(const CSongList& list) const override
    {
        return IsRunning() && m_pSongList == &list;
    }

    // --- observers ---
    [[nodiscard]] CMidiOutPort& GetPort() { return m_port; }
    [[nodiscard]] CSongList* GetSongList() const { return m_pSongList; }
    [[nodiscard]] uint32_t GetTickRate() const { return m_clock.GetRate(); }
    [[nodiscard]] uint32_t GetTotalTicks() const { return m_totalTicks; }
    [[nodiscard]] uint32_t GetElapsedTicks() const { return m_elapsedTicks.load(); }
    // Ticks the run under way counts, every song from its first record to its last.
    [[nodiscard]] uint64_t GetRunTicks() const { return m_nRunTicks; }
    // The list index of the song the run under way (or the last run) started at.
    [[nodiscard]] int GetRunFirstSong() const { return m_nRunFirst; }
    [[nodiscard]] int GetPercent() const { return m_nPercent; }
    [[nodiscard]] bool GetErrorFlag() const { return m_bError; }
    [[nodiscard]] bool HasSendingDlg() const { return m_pSendingDlg != nullptr; }

  private:
    // The hand-over's tests post labels as the worker does, without a worker to time them.
    friend class HandOverTest;

    // --- display hand-over, worker side ---
    void PostLabels(const std::string& fileName, const std::string& songName, const std::string& copyright);
    void PostFull();

    struct CDisplayHandOver
    {
        std::mutex m_lock;
        std::string m_strFileName;
        std::string m_strSongName;
        std::string m_strCopyright;
        bool m_bLabelsPending = false;
        bool m_bFullPending = false;
    };

    // The worker: clock and scheduler.
    // UI thread, before the worker starts: clock, song clock, first-call mark, error flag true.
    void ResetClock();
    // One clock step: the milliseconds since the last step become ticks at the current rate
    // (64-bit sums, so no step of any length loses time); whole ticks go to Schedule. True when
    // the run is finished.
    [[nodiscard]] bool ClockStep();
    // Sends every event whose tick has come; true when the run is finished (the error flag
    // tells how).
    [[nodiscard]] bool Schedule(uint32_t whole);
    // The worker's body: clock steps every 10 ms until finished, then the done event and a wait
    // for the stop event. Returns only once stopEvent is signalled; never throws.
    void SendThreadProc(IAutoResetEvent& stopEvent);

    [[nodiscard]] ECursor Fetch();
    [[nodiscard]] bool SendPending();
    // The worker ends with packets of a message on the wire and not its last one: the outcome
    // names the message, and a lone F7 closes it there.
    void CutOpenMessage(const std::string& reason);
    // The device went away while the worker waited for the next message's time: the outcome
    // names that message, none of which went out (or, between packets, the open one).
    void FailWaitingMessage(const std::string& reason);
    [[nodiscard]] bool FitsTheOutput();
    void StartSong();
    [[nodiscard]] bool ScheduleFirst();
    [[nodiscard]] bool ScheduleLater(uint32_t whole);
    // Both scheduler calls, once the record in hand went out: fetches and sends records until
    // one is not yet due or the walk ends. In the first call every further record of the song
    // is left for a later call, even one due now. True when the run is finished.
    [[nodiscard]] bool FetchAndSend(bool firstCall);
    void PostCurrentLabels();
    void NoteDeliveryDoubts(uint32_t doubts, uint32_t now);
    void SetResumePoint(int index);
    // After the worker has been joined: the song a new run should start at, or -1.
    [[nodiscard]] int FindResumePoint() const;
    // The window's "file K of M": K and M count the run's songs only.
    void ShowFileIndex();
    // Stops the run and tells the user how it ended.
    void StopAndAnnounce();
    void Wake();
    void FlushDisplayNow();
    void EmptyDisplay();

    IMidiOutApi& m_midi;
    ISystem& m_system;
    ISenderHost* m_pHost = nullptr;

    std::unique_ptr<IWorkerThread> m_pThread;
    std::unique_ptr<IAutoResetEvent> m_hStopEvent;
    std::unique_ptr<IAutoResetEvent> m_hDoneEvent;
    CSongEventRef m_pending; // time all ones, length 0, no bytes at construction
    bool m_bError = false;
    CSongList* m_pSongList = nullptr;
    ISendingDlg* m_pSendingDlg = nullptr;
    uint32_t m_totalTicks = 0;
    std::atomic<uint32_t> m_elapsedTicks{0};
    uint64_t m_nRunTicks = 0;           // set at the start, before the worker runs
    uint64_t m_nRunPlannedMs = 0;       // likewise
    int m_nRunFirst = 0;                // the run's first song, set before the worker runs
    std::vector<int> m_runSongs;        // the run's songs (list indexes), likewise
    std::atomic<int> m_nCurrentFile{0}; // the worker's place in the run, for the progress window
    int m_nPercent = 0;
    CMidiOutPort m_port;
    // The worker's, and the UI thread's before a run starts: the clock's arithmetic and the
    // song position it moves on.
    CTickClock m_clock;
    CSongPosition m_position;
    std::atomic<bool> m_bFinished{false};
    // Cancel: set by the UI thread, seen by the worker before every message. m_bInMessage is
    // the worker's mark while a message is on its way; with the two, the UI thread knows
    // whether a stop now could cut a message.
    std::atomic<bool> m_bCancelRequested{false};
    std::atomic<bool> m_bInMessage{false};
    bool m_bCancelled = false;     // worker's: it stopped for a cancel
    uint32_t m_nMessageInSong = 0; // worker's: index of the next message within its song
    // A SysEx sent as packets, worker's: the bytes of its packets the output has taken (0
    // between messages: no message is open on the wire), and for an output that only carries
    // whole messages (m_bJoinPackets, set at the start) the packets gathered so far.
    uint64_t m_nMessageBytes = 0;
    std::vector<uint8_t> m_joined;
    bool m_bJoinPackets = false;
    uint32_t m_nRunStartMs = 0; // set before the worker starts, read-only while it runs
    CSendOutcome m_run;         // worker's, read once it has been joined
    CSendOutcome m_outcome;     // UI thread's: the last run's
    CDisplayHandOver m_display;
    bool m_bInPollOrFlush = false;
};
