// Send control, all on the UI thread: device choice, start, stop, the one-second poll, the
// progress step and the UI side of the display hand-over.

#include "sender/SmfSender.h"

#include <algorithm>

#include "sender/OutcomeText.h"

namespace {

// Poll and FlushDisplay never run inside each other: the progress window lets UI events
// through in SetPos and CheckCancel, which may call either again.
class CNoNesting
{
  public:
    explicit CNoNesting(bool& busy) : m_busy(busy), m_bEntered(!busy) { m_busy = true; }
    ~CNoNesting()
    {
        if (m_bEntered) {
            m_busy = false;
        }
    }
    CNoNesting(const CNoNesting&) = delete;
    CNoNesting& operator=(const CNoNesting&) = delete;
    [[nodiscard]] bool Entered() const { return m_bEntered; }

  private:
    bool& m_busy;
    const bool m_bEntered;
};

} // namespace

bool CSmfSender::SelectDevice(const std::string& name)
{
    return m_port.FindDevice(name);
}

bool CSmfSender::Start(ISendingDlg* dlg, int firstSong)
{
    if (m_pSongList == nullptr || IsRunning()) {
        return false;
    }
    if (firstSong < 0 || (firstSong != 0 && firstSong >= m_pSongList->GetSize())) {
        return false;
    }
    return Start(dlg, m_pSongList->RunFrom(firstSong));
}

bool CSmfSender::Start(ISendingDlg* dlg, std::vector<int> songs)
{
    if (m_pSongList == nullptr || IsRunning() || !m_pSongList->IsValidRun(songs)) {
        return false;
    }
    const int firstSong = songs.empty() ? 0 : songs.front();
    m_nRunFirst = firstSong;
    m_runSongs = std::move(songs);
    m_outcome = CSendOutcome{};
    // A start that fails sends nothing: the same run may be tried again as it was.
    SetResumePoint(firstSong);
    if (!m_port.Open()) {
        return false;
    }
    if (!FitsTheOutput()) {
        m_port.Close();
        return false;
    }
    auto stopEvent = m_system.CreateEvent();
    auto doneEvent = m_system.CreateEvent();
    if (stopEvent == nullptr || doneEvent == nullptr) {
        m_port.Close();
        return false;
    }
    m_hDoneEvent = std::move(doneEvent);
    m_bFinished.store(false);
    m_bCancelRequested.store(false);
    ResetClock();
    m_nRunPlannedMs = m_pSongList->GetPlannedMs(m_runSongs);
    m_run.m_nPlannedMs = m_nRunPlannedMs;
    m_nRunTicks = m_pSongList->GetRunTicks(m_runSongs);
    m_pSongList->Rewind(m_runSongs);
    m_nCurrentFile.store(0);
    m_pending = CSongEventRef{};
    PostLabels(m_pSongList->GetCurrentFileName(), m_pSongList->GetCurrentSongName(),
               m_pSongList->GetCurrentCopyright());

    // Everything the worker uses is set up above; starting the thread publishes it.
    IAutoResetEvent& stop = *stopEvent;
    m_pThread = m_system.StartThread([this, &stop] { SendThreadProc(stop); });
    if (m_pThread == nullptr) {
        m_hDoneEvent.reset();
        m_port.Close();
        EmptyDisplay();
        return false;
    }
    m_hStopEvent = std::move(stopEvent);

    m_pSendingDlg = dlg;
    if (m_pSendingDlg != nullptr) {
        if (m_pSendingDlg->Open()) {
            FlushDisplay();
        } else {
            m_pSendingDlg = nullptr; // the run goes on unseen
        }
    }
    return true;
}

bool CSmfSender::FitsTheOutput()
{
    // Checked before the first message goes: a refusal halfway would leave a synthesizer with
    // half a bank.
    const uint32_t largest = m_port.GetMaxMessageSize();
    for (const int i : m_runSongs) {
        const CSong& song = *m_pSongList->GetSong(i);
        // An output that carries only whole messages gets a SysEx stored as packets joined.
        const bool joined = !m_port.CarriesPackets();
        uint32_t message = 0;
        uint64_t length = 0;
        for (size_t r = 0; r < song.m_events.GetSize(); ++r) {
            const CSongEvent record = song.m_events.GetAt(r);
            if (record.m_length == 0) {
                continue;
            }
            length = joined ? length + record.m_length : record.m_length;
            if (length > largest) {
                m_outcome.m_result = ESendResult::Error;
                m_outcome.m_strFileName = song.m_strFileName;
                m_outcome.m_nMessage = message;
                m_outcome.m_nLength = static_cast<uint32_t>(std::min<uint64_t>(length, UINT32_MAX));
                m_outcome.m_strReason = "larger than this output carries whole (at most " +
                                        std::to_string(largest) + " bytes), so the run did not start";
                m_outcome.m_bTooLarge = true;
                SetResumePoint(-1);
                return false;
            }
            if (!record.m_bMore) {
                ++message;
                length = 0;
            }
        }
    }
    return true;
}

void CSmfSender::RequestCancel()
{
    m_bCancelRequested.store(true);
}

void CSmfSender::Abort()
{
    m_bCancelRequested.store(true);
    m_port.Abort();
}

void CSmfSender::Stop()
{
    if (IsRunning()) {
        if (!m_bFinished.load()) {
            Abort(); // a message on a slow wire would hold the join for seconds
        }
        m_hStopEvent->Set();
        m_pThread->Join();
        m_pThread.reset();
        m_hStopEvent.reset();
        m_hDoneEvent.reset();
        // Read after the worker has been joined.
        m_outcome = m_run;
        m_outcome.m_result = m_bCancelRequested.load() && (m_bCancelled || m_bError) ? ESendResult::Cancelled
                             : m_bError                                              ? ESendResult::Error
                                                                                     : ESendResult::Complete;
        // The output may still report a loss while it delivers the last messages at its close.
        m_port.Close();
        NoteDeliveryDoubts(m_port.GetDeliveryDoubts(), m_system.NowMs());
        m_outcome.m_nDeliveryDoubts = m_run.m_nDeliveryDoubts;
        m_outcome.m_doubtMs = m_run.m_doubtMs;
        if (m_outcome.m_result == ESendResult::Complete && m_outcome.m_nDeliveryDoubts != 0) {
            m_outcome.m_result = ESendResult::Unconfirmed;
        }
        SetResumePoint(FindResumePoint());
    }
    m_bFinished.store(false);
    m_port.Close();
    if (m_pSendingDlg != nullptr) {
        // Forgotten before it is closed, so nothing reached from inside DestroyWindow finds
        // a window that is going.
        ISendingDlg* dlg = m_pSendingDlg;
        m_pSendingDlg = nullptr;
        (void)dlg->DestroyWindow();
    }
    EmptyDisplay();
}

void CSmfSender::SetResumePoint(int index)
{
    const bool listed = m_pSongList != nullptr && index >= 0 && index < m_pSongList->GetSize();
    m_outcome.m_nResumeIndex = listed ? index : -1;
    m_outcome.m_strResumeFile = listed ? m_pSongList->GetFileName(index) : std::string();
}

int CSmfSender::FindResumePoint() const
{
    if (m_outcome.m_result == ESendResult::Complete || m_outcome.m_result == ESendResult::Unconfirmed ||
        m_pSongList == nullptr) {
        return -1;
    }
    // Going on would meet the same message, which this output cannot carry.
    if (m_outcome.m_bTooLarge) {
        return -1;
    }
    // A patch file is only safe to send whole, so a run goes on from the start of a file. When
    // the output may have lost messages it had counted as taken, nobody knows from which file
    // on: only the whole run again is sure to leave the synthesizer as it should be.
    if (m_outcome.m_nSent == 0 || m_outcome.m_bSentInDoubt || m_outcome.m_nDeliveryDoubts != 0) {
        return m_nRunFirst;
    }
    // Every record of the cursor's song before the pending one went out; the pending one did
    // not (it failed, or the run stopped before it). When that is the song's end record, the
    // whole song went and the next one is where to go on.
    return m_pending.m_length != 0 ? m_pSongList->GetCurrentIndex() : m_pSongList->GetRunNext();
}

void CSmfSender::ShowFileIndex()
{
    if (m_pSendingDlg != nullptr) {
        m_pSendingDlg->SetFileIndex(m_nCurrentFile.load(), static_cast<int>(m_runSongs.size()));
    }
}

void CSmfSender::Poll()
{
    CNoNesting guard(m_bInPollOrFlush);
    if (!guard.Entered()) {
        return;
    }
    FlushDisplayNow();
    if (!IsRunning()) {
        return;
    }
    // The mark is set just before the done event; either says the worker is done.
    const bool done = m_hDoneEvent->Wait(0) || m_bFinished.load();
    if (done) {
        StopAndAnnounce();
        return;
    }
    if (m_pSendingDlg == nullptr) {
        return;
    }
    if (m_pSendingDlg->CheckCancel()) {
        RequestCancel();
    }
    // With no message on its way the run ends now; otherwise the message on the wire is
    // finished first and a later poll finds the worker done, the window alive meanwhile.
    if (m_bCancelRequested.load() && !m_bInMessage.load()) {
        StopAndAnnounce();
        return;
    }
    StepProgress();
}

void CSmfSender::StopAndAnnounce()
{
    Stop(); // sets the outcome, read once the worker has been joined
    if (m_pHost != nullptr) {
        m_pHost->ShowMessage(OutcomeMessage(m_outcome), OutcomeIcon(m_outcome));
    }
}

void CSmfSender::StepProgress()
{
    const uint64_t elapsed = m_elapsedTicks.load();
    // 100 % comes only from the worker, at the end of the last song.
    const uint64_t share = m_nRunTicks == 0 ? 0 : std::min<uint64_t>(99, elapsed * 100 / m_nRunTicks);
    const uint64_t plannedMs = m_nRunPlannedMs;
    const uint64_t remainingMs =
        m_nRunTicks == 0 || elapsed >= m_nRunTicks ? 0 : plannedMs - plannedMs * elapsed / m_nRunTicks;
    // The window is looked up before every call: each one lets UI events through, and one of
    // them may stop the run.
    ShowFileIndex();
    if (m_pSendingDlg != nullptr) {
        m_pSendingDlg->SetTimes(m_system.NowMs() - m_nRunStartMs, remainingMs);
    }
    if (static_cast<int>(share) > m_nPercent) {
        m_nPercent = static_cast<int>(share);
        if (m_pSendingDlg != nullptr) {
            (void)m_pSendingDlg->SetPos(m_nPercent);
        }
    }
}

void CSmfSender::FlushDisplay()
{
    CNoNesting guard(m_bInPollOrFlush);
    if (!guard.Entered()) {
        return;
    }
    FlushDisplayNow();
}

void CSmfSender::FlushDisplayNow()
{
    std::string fileName;
    std::string songName;
    std::string copyright;
    bool labels = false;
    bool full = false;
    {
        std::lock_guard<std::mutex> guard(m_display.m_lock);
        labels = m_display.m_bLabelsPending;
        full = m_display.m_bFullPending;
        if (labels) {
            fileName = m_display.m_strFileName;
            songName = m_display.m_strSongName;
            copyright = m_display.m_strCopyright;
        }
        m_display.m_bLabelsPending = false;
        m_display.m_bFullPending = false;
    }
    // The window is looked up before every call: SetPos lets UI events through, and one of
    // them may stop the run.
    if (labels) {
        ShowFileIndex();
    }
    if (labels && m_pSendingDlg != nullptr) {
        m_pSendingDlg->SetFileName(fileName);
        m_pSendingDlg->SetSongName(songName);
        m_pSendingDlg->SetCopyright(copyright);
    }
    if (full && m_pSendingDlg != nullptr) {
        (void)m_pSendingDlg->SetPos(100);
    }
}
