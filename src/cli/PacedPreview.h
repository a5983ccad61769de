#pragma once
// `send --dry-run --pace PACE`: the dry run on a virtual output that takes messages at the pace
// of a real one (platform/PacedMidiOut.h), and what it tells: the planned and the previewed
// duration, and which messages wait for earlier ones.
//
// "Later than the file says": the engine hands the message to the paced output later than it
// hands it to an output that takes every message at once (the plain dry run, same clock, same
// 10 ms steps), because the output was still busy with earlier messages. The preview runs the
// songs twice to know: first at once, unseen, then at the pace. Each printed time stays what a
// real `send --json` prints: when a look found the message taken whole.

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/PacedMidiOut.h"
#include "platform/System.h"

class CCliHost;
class CSmfSender;
struct CSendOutcome;

struct CPreviewSummary
{
    std::string m_strPace;
    uint64_t m_nPlannedMs = 0;   // the files' own timing
    uint64_t m_nPreviewedMs = 0; // the paced run, start to end
    uint64_t m_nMessages = 0;
    uint64_t m_nLate = 0;      // messages handed over later than at once
    uint64_t m_nMaxLateMs = 0; // the largest of those delays
};

class CPacedPreview
{
  public:
    // clock must outlive this object and the runs on it.
    CPacedPreview(ISystem& clock, const CPace& pace);
    CPacedPreview(const CPacedPreview&) = delete;
    CPacedPreview& operator=(const CPacedPreview&) = delete;

    // The output the engine sends to (paced, except during RunReference).
    [[nodiscard]] IMidiOutApi& GetMidi() { return m_midi; }

    // Runs the sender's song list once on the output that takes every message at once, from the
    // same first song as the paced run, and keeps when each message was handed over; sender must
    // have its device chosen and no run under way. False when the run was interrupted (a Ctrl-C)
    // or could not run; the paced run then does not start.
    [[nodiscard]] bool RunReference(CSmfSender& sender, CCliHost& host, const std::atomic<int>& interrupts,
                                    int firstSong = 0);

    // The summary of the paced run that has just ended (sender stopped); none unless it was
    // complete and handed over the same messages as the reference.
    [[nodiscard]] std::optional<CPreviewSummary> Summarize(const CSendOutcome& outcome, uint32_t runStartMs);

    // "Preview at raw:3125: planned 1.25 s, previewed 3.40 s; ..." for the terminal.
    [[nodiscard]] static std::string SummaryText(const CPreviewSummary& summary);

  private:
    CPace m_pace;
    CPacedMidiOut m_midi;
    // Clock readings when each message was handed over: the worker appends while a run is under
    // way, the main thread reads once it has been joined.
    std::vector<uint32_t> m_handed;
    std::vector<uint32_t> m_reference; // relative to the reference run's start
};
