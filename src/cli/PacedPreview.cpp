#include "PacedPreview.h"

#include <algorithm>
#include <chrono>

#include "CliHost.h"
#include "sender/OutcomeText.h"
#include "sender/SmfSender.h"

CPacedPreview::CPacedPreview(ISystem& clock, const CPace& pace)
    : m_pace(pace), m_midi(clock, pace, [this](uint32_t nowMs) { m_handed.push_back(nowMs); })
{}

bool CPacedPreview::RunReference(CSmfSender& sender, CCliHost& host, const std::atomic<int>& interrupts,
                                 int firstSong)
{
    // The reference output takes packets as the paced one does, so both runs hand over the
    // same messages (a JACK pace gets a SysEx stored as packets joined).
    CPace instant;
    instant.m_bJoinPackets = m_pace.m_kind == CPace::EKind::Jack;
    m_midi.SetPace(instant);
    m_handed.clear();
    const bool started = interrupts.load() == 0 && sender.Start(nullptr, firstSong);
    while (started && !sender.IsFinished() && interrupts.load() == 0) {
        // The worker wakes the host when it finishes; the slice only bounds how late a Ctrl-C is seen.
        host.WaitForWakeUp(std::chrono::steady_clock::now() + std::chrono::milliseconds(100));
    }
    sender.Stop();
    m_midi.SetPace(m_pace);
    const bool complete =
        started && interrupts.load() == 0 && sender.GetOutcome().m_result == ESendResult::Complete;
    m_reference.clear();
    for (const uint32_t ms : m_handed) {
        m_reference.push_back(ms - sender.GetRunStartMs());
    }
    m_handed.clear();
    return complete;
}

std::optional<CPreviewSummary> CPacedPreview::Summarize(const CSendOutcome& outcome, uint32_t runStartMs)
{
    if (outcome.m_result != ESendResult::Complete || m_handed.size() != m_reference.size()) {
        return std::nullopt;
    }
    CPreviewSummary summary;
    summary.m_strPace = m_pace.Text();
    summary.m_nPlannedMs = outcome.m_nPlannedMs;
    summary.m_nPreviewedMs = outcome.m_nActualMs;
    summary.m_nMessages = m_handed.size();
    for (size_t i = 0; i < m_handed.size(); ++i) {
        const uint32_t paced = m_handed[i] - runStartMs;
        // A wait that is no whole number of 10 ms steps moves the steps' phase, so a message may
        // also go a little earlier than at once; that is not late.
        if (paced > m_reference[i]) {
            ++summary.m_nLate;
            summary.m_nMaxLateMs = std::max<uint64_t>(summary.m_nMaxLateMs, paced - m_reference[i]);
        }
    }
    return summary;
}

std::string CPacedPreview::SummaryText(const CPreviewSummary& summary)
{
    std::string text = "Preview at " + summary.m_strPace + ": planned " + SecondsText(summary.m_nPlannedMs) +
                       ", previewed " + SecondsText(summary.m_nPreviewedMs) + "; ";
    if (summary.m_nLate == 0) {
        return text + "no message goes out later than the file says";
    }
    return text + std::to_string(summary.m_nLate) + " of " + std::to_string(summary.m_nMessages) +
           (summary.m_nMessages == 1 ? " message goes" : " messages go") +
           " out later than the file says (waiting for earlier ones), the latest by " +
           std::to_string(summary.m_nMaxLateMs) + " ms";
}
