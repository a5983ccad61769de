#pragma once
// One receive from start to end, for any front end: opens the input by name, optionally sends a
// request (a dump request) on an output with the send engine once the input listens, records
// until a stop rule says so, and writes the .syx or .mid file under a temporary name that is
// renamed when it is whole. The front end drives it from one thread (its UI thread):
//
//     CReceiveSession session(midiIn, settings);
//     if (auto error = session.Start()) { ... error->m_strText ... }
//     while (session.Poll()) { show session.GetCounts(); wait (WaitForChange, or a timer) }
//     const CReceiveOutcome& outcome = session.Finish();
//
// Poll never blocks for long (a tenth of a second at most while a request is being sent: it
// never waits on the wire). Cancel may be called from any thread, at any time.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/MidiInApi.h"
#include "receive/MessageAssembler.h"
#include "receive/ReceiveRecorder.h"
#include "receive/ReceivedFile.h"
#include "songs/SyxFile.h"

class IMidiOutApi;
class ISystem;
class CSmfSender;
class CSongList;

// What a receive sends before it records: the messages of a file (.syx, or .mid), sent with the
// send engine and its pacing on an output, chosen by its exact listed name.
struct CReceiveRequest
{
    IMidiOutApi* m_pMidi = nullptr;
    ISystem* m_pSystem = nullptr;
    std::string m_strOutput;
    std::string m_strFile;        // the request file
    std::vector<uint8_t> m_bytes; // or, when m_strFile is empty, the request itself (.syx bytes)
    uint32_t m_nSyxGapMs = CSyxFile::kDefaultGapMs; // the pause after each message of a .syx request
};

struct CReceiveSettings
{
    std::string m_strInput; // the input's exact listed name
    double m_nIdleS = 2.0;  // seconds without data once a message has begun
    uint64_t m_nCount = 0;  // whole messages; 0: no limit
    double m_nTimeoutS = 0; // seconds in all, from the open of the input; 0: none
    bool m_bAll = false;    // keep channel and system common messages too
    bool m_bForce = false;  // replace the file if it exists
    std::string m_strFile;  // NAME.syx or NAME.mid; empty: no file, the messages stay in the outcome
    std::optional<CReceiveRequest> m_request;
};

// Why a receive did not start; nothing was recorded and nothing was written.
struct CReceiveStartError
{
    enum class EKind
    {
        BadFileName,  // not .syx or .mid (a usage error)
        FileExists,   // and no force
        InputMissing, // no input has the name
        InputOpen,    // the input did not open (the text says why)
        RequestFile,  // the request file could not be loaded
        OutputMissing,
        OutputOpen, // the output for the request did not open, or cannot carry it
    } m_kind;
    std::string m_strText; // for the user; names are the bytes given (front ends show them)
};

enum class EReceiveEnd
{
    Count,
    Idle,
    Timeout,
    Cancel,
    Failure, // the input failed, or the request could not be sent
};

enum class EReceiveResult
{
    Complete,
    Cancelled,
    Error,
};

struct CReceiveOutcome
{
    EReceiveResult m_result = EReceiveResult::Error;
    EReceiveEnd m_end = EReceiveEnd::Failure;
    uint64_t m_nReceived = 0; // whole messages written (or that would have been)
    uint64_t m_nBytes = 0;    // their bytes
    std::vector<CCutMessage> m_cuts;
    uint64_t m_nOverruns = 0;
    bool m_bWritten = false; // the file is there, whole
    std::string m_strReason; // why not Complete (empty for Complete, and for a plain cancel)
    uint64_t m_nLeftOut = 0; // messages past --count that came anyway, whole or not
    uint64_t m_nElapsedMs = 0;
    std::vector<CReceivedMessage> m_messages; // the whole messages, when no file was asked for
};

class CReceiveSession
{
  public:
    CReceiveSession(IMidiInApi& midi, CReceiveSettings settings);
    // Stops whatever is under way; writes nothing unless Finish was called.
    ~CReceiveSession();
    CReceiveSession(const CReceiveSession&) = delete;
    CReceiveSession& operator=(const CReceiveSession&) = delete;

    // Checks the file name, opens the input and, with a request, starts sending it (once the
    // input listens, so no reply is missed). Nothing on error: no input open, nothing sent.
    [[nodiscard]] std::optional<CReceiveStartError> Start();
    // Applies the stop rules; true while the receive goes on. Once false, call Finish.
    [[nodiscard]] bool Poll();
    // Blocks until something changed since the last Poll (the input delivered or failed, a
    // Cancel, the request's engine), a stop rule may apply, or deadline, whichever is first;
    // an idle input is slept on, not looked at. For front ends without an event loop; a front
    // end that must look at something of its own (a count its signal handler keeps) gives the
    // deadline of its next look.
    void WaitForChange(std::chrono::steady_clock::time_point deadline);
    // Any thread: the next Poll ends the receive as cancelled (a request under way is stopped);
    // a WaitForChange under way returns.
    void Cancel()
    {
        m_bCancel.store(true);
        m_recorder.Nudge();
    }
    // Counts so far (any time after Start).
    [[nodiscard]] CReceiveCounts GetCounts() const { return m_recorder.GetCounts(); }
    // True while the request is being sent, before the recording proper.
    [[nodiscard]] bool IsRequesting() const { return m_phase == EPhase::Requesting; }
    // Closes the input, writes the file and says how the receive ended. Once only, after Poll
    // returned false (or at any time, as a cancel).
    const CReceiveOutcome& Finish();
    [[nodiscard]] const CReceiveOutcome& GetOutcome() const { return m_outcome; }
    [[nodiscard]] const CReceiveSettings& GetSettings() const { return m_settings; }

  private:
    enum class EPhase
    {
        Idle,
        Requesting,
        Recording,
        Ended,
        Finished,
    };
    class CHost;

    void End(EReceiveEnd end);
    void PollRequest();

    IMidiInApi& m_midi;
    const CReceiveSettings m_settings;
    EReceivedFormat m_format = EReceivedFormat::Syx;
    CReceiveRecorder m_recorder;
    std::unique_ptr<CHost> m_pHost;
    // Declared after the host and the list's sender: destroyed first.
    std::unique_ptr<CSmfSender> m_pSender;
    std::unique_ptr<CSongList> m_pRequest;
    std::unique_ptr<IMidiInDevice> m_pDevice;
    std::atomic<bool> m_bCancel{false};
    uint64_t m_nSeenChanges = 0; // the recorder's change count the last Poll looked at
    EPhase m_phase = EPhase::Idle;
    bool m_bStarted = false; // the input was opened
    EReceiveEnd m_end = EReceiveEnd::Failure;
    std::optional<std::string> m_requestFailure;
    std::chrono::steady_clock::time_point m_start;
    std::chrono::steady_clock::duration m_idle{};
    std::chrono::steady_clock::time_point m_deadline;
    CReceiveOutcome m_outcome;
};

// Words for the front ends, the same everywhere. file: the file's name as the front end shows it.
[[nodiscard]] const char* ReceiveResultName(EReceiveResult result); // "Complete", "Cancelled", "Error"
[[nodiscard]] const char*
ReceiveEndName(EReceiveEnd end); // "count", "idle", "timeout", "interrupt", "failure"
[[nodiscard]] const char* CutReasonName(ECutReason reason); // "status byte", "overrun", ...
// "message 3 (from byte 120 of the input) was cut after 17 bytes: ..."
[[nodiscard]] std::string CutText(const CCutMessage& cut);
// "12 messages, 4096 bytes, last byte 0.3 s ago"
[[nodiscard]] std::string ReceiveProgressText(const CReceiveCounts& counts,
                                              std::chrono::steady_clock::time_point now);
// "Receive / Complete: 2 messages, 12 bytes, 0 cut, 0 overruns; written to dump.syx"
[[nodiscard]] std::string ReceiveSummaryText(const CReceiveOutcome& outcome, const std::string& file);
