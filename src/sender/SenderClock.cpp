// The worker: the millisecond clock that turns elapsed time into ticks of the current song,
// and the scheduler that sends every message when its tick has come.

#include "sender/SmfSender.h"

#include <algorithm>

namespace {
constexpr uint32_t kStepMs = 10;
} // namespace

void CSmfSender::ResetClock()
{
    m_nRunStartMs = m_system.NowMs();
    m_clock.Reset(m_nRunStartMs);
    m_position.Reset();
    m_bError = true;
    m_bCancelled = false;
    m_nMessageInSong = 0;
    m_nMessageBytes = 0;
    m_joined.clear();
    m_bJoinPackets = !m_port.CarriesPackets();
    m_run = CSendOutcome{};
}

bool CSmfSender::ClockStep()
{
    const uint32_t whole = m_clock.Step(m_system.NowMs());
    if (whole == 0) {
        return false;
    }
    return Schedule(whole);
}

ECursor CSmfSender::Fetch()
{
    return m_pSongList->NextEvent(m_pending);
}

void CSmfSender::StartSong()
{
    m_nMessageInSong = 0;
}

bool CSmfSender::SendPending()
{
    if (m_pending.m_length == 0) {
        return true; // a song's end record: nothing to send
    }
    const uint8_t* bytes = m_pending.m_pData;
    uint64_t length = m_pending.m_length;
    if (m_bJoinPackets && (m_pending.m_bMore || !m_joined.empty())) {
        // Gathered until the last packet is due, then given as one message: nothing is on the
        // wire before that, so a cancel meanwhile drops the gathered packets unsent.
        m_joined.insert(m_joined.end(), bytes, bytes + length);
        if (m_pending.m_bMore) {
            if (m_bCancelRequested.load()) {
                m_bCancelled = true;
                m_joined.clear();
                return false;
            }
            return true;
        }
        bytes = m_joined.data();
        length = m_joined.size();
    }
    if (m_nMessageBytes == 0) {
        // A message starts. Marked before the cancel is read, so a UI thread that cancels
        // either sees the mark or is seen here (both sequentially consistent). Later packets
        // of the message go out whatever a cancel says: it waits for the message's end.
        m_bInMessage.store(true);
        if (m_bCancelRequested.load()) {
            m_bInMessage.store(false);
            m_bCancelled = true;
            return false;
        }
    }
    const bool sent = m_port.SendLong(bytes, static_cast<uint32_t>(length));
    if (sent && m_pending.m_bMore) {
        m_nMessageBytes += length;
        return true;
    }
    m_bInMessage.store(false);
    if (sent) {
        ++m_run.m_nSent;
        m_run.m_nBytesSent += m_nMessageBytes + length;
        m_run.m_strLastFile = m_pSongList->GetCurrentFileName();
        m_run.m_nLastMessage = m_nMessageInSong;
        ++m_nMessageInSong;
        m_nMessageBytes = 0;
        m_joined.clear();
        NoteDeliveryDoubts(m_port.GetDeliveryDoubts(), m_system.NowMs());
        return true;
    }
    const uint64_t whole = m_nMessageBytes + length + m_pSongList->GetMessageRest();
    m_run.m_strFileName = m_pSongList->GetCurrentFileName();
    m_run.m_nMessage = m_nMessageInSong;
    m_run.m_strReason = m_port.GetSendError();
    m_run.m_nLength = static_cast<uint32_t>(std::min<uint64_t>(whole, UINT32_MAX));
    m_run.m_nBytesOut = static_cast<uint32_t>(m_nMessageBytes + m_port.GetBytesOut());
    m_run.m_bSentInDoubt = m_port.FailureLosesEarlier();
    m_run.m_bBytesOutAtLeast = m_port.BytesOutIsLowerBound();
    m_run.m_bTooLarge = m_port.FailedTooLarge();
    // The device closes a message it cut with F7; one whose failing packet had not started
    // was left open by the packets before it. A device that went away takes no F7 at all.
    if (m_run.m_bBytesOutAtLeast) {
        m_run.m_bLeftOpen = true;
    } else if (m_nMessageBytes != 0 && m_port.GetBytesOut() == 0) {
        m_run.m_bLeftOpen = !m_port.CloseOpenSysEx();
    }
    m_nMessageBytes = 0;
    m_joined.clear();
    return false;
}

void CSmfSender::CutOpenMessage(const std::string& reason)
{
    if (m_nMessageBytes == 0) {
        return;
    }
    m_run.m_strFileName = m_pSongList->GetCurrentFileName();
    m_run.m_nMessage = m_nMessageInSong;
    m_run.m_strReason = reason;
    m_run.m_nLength = static_cast<uint32_t>(
        std::min<uint64_t>(m_nMessageBytes + m_pending.m_length + m_pSongList->GetMessageRest(), UINT32_MAX));
    m_run.m_nBytesOut = static_cast<uint32_t>(m_nMessageBytes);
    m_run.m_bLeftOpen = !m_port.CloseOpenSysEx();
    m_nMessageBytes = 0;
    m_bInMessage.store(false);
}

void CSmfSender::FailWaitingMessage(const std::string& reason)
{
    if (m_nMessageBytes != 0) {
        CutOpenMessage(reason);
        return;
    }
    m_run.m_strFileName = m_pSongList->GetCurrentFileName();
    m_run.m_nMessage = m_nMessageInSong;
    m_run.m_strReason = reason;
    m_run.m_nLength = static_cast<uint32_t>(
        std::min<uint64_t>(m_pending.m_length + m_pSongList->GetMessageRest(), UINT32_MAX));
}

void CSmfSender::NoteDeliveryDoubts(uint32_t doubts, uint32_t now)
{
    if (doubts > m_run.m_nDeliveryDoubts) {
        // A look may find several new ones: each gets its time, so the times and the count agree.
        const size_t room =
            CSendOutcome::kMaxDoubtTimes - std::min(CSendOutcome::kMaxDoubtTimes, m_run.m_doubtMs.size());
        m_run.m_doubtMs.insert(m_run.m_doubtMs.end(),
                               std::min<size_t>(room, doubts - m_run.m_nDeliveryDoubts), now - m_nRunStartMs);
        m_run.m_nDeliveryDoubts = doubts;
    }
}

void CSmfSender::PostCurrentLabels()
{
    m_nCurrentFile.store(m_pSongList->GetRunPosition());
    PostLabels(m_pSongList->GetCurrentFileName(), m_pSongList->GetCurrentSongName(),
               m_pSongList->GetCurrentCopyright());
}

bool CSmfSender::Schedule(uint32_t whole)
{
    if (!m_position.IsStarted()) {
        return ScheduleFirst();
    }
    return ScheduleLater(whole);
}

bool CSmfSender::ScheduleFirst()
{
    // The first call's ticks are not counted: the song clock starts at the first event.
    if (Fetch() == ECursor::End) {
        m_bError = false;
        return true;
    }
    m_position.Start(m_pending.m_time);
    if (!SendPending()) {
        return true;
    }
    return FetchAndSend(true);
}

bool CSmfSender::ScheduleLater(uint32_t whole)
{
    m_elapsedTicks.fetch_add(whole);
    if (!m_position.Advance(whole)) {
        return false;
    }
    if (!SendPending()) {
        return true;
    }
    return FetchAndSend(false);
}

bool CSmfSender::FetchAndSend(bool firstCall)
{
    for (;;) {
        switch (Fetch()) {
        case ECursor::End:
            m_bError = false;
            // Only a later call's end fills the bar.
            if (!firstCall) {
                PostFull();
            }
            return true;
        case ECursor::SameSong:
            if (firstCall || !m_position.IsDue(m_pending.m_time)) {
                m_position.WaitFor(m_pending.m_time);
                return false;
            }
            if (!SendPending()) {
                return true;
            }
            break;
        case ECursor::NextSong:
            // A new song starts at once, its clock restarting at its first event.
            StartSong();
            if (!SendPending()) {
                return true;
            }
            m_position.Start(m_pending.m_time);
            PostCurrentLabels();
            break;
        }
    }
}

void CSmfSender::SendThreadProc(IAutoResetEvent& stopEvent)
{
    bool finished = false;
    while (!finished) {
        // A signalled stop ends the thread; a time-out (or a failed wait) runs a clock step.
        if (stopEvent.Wait(kStepMs)) {
            // Stopped between two packets of a message: no later packet will go.
            CutOpenMessage("stopped at once");
            // Stopped before the worker saw its end (a cancel between messages): the run still
            // lasted until now.
            m_run.m_nActualMs = m_system.NowMs() - m_nRunStartMs;
            return;
        }
        // A cancel waits for the end of a message sent as packets.
        if (m_bCancelRequested.load() && m_nMessageBytes == 0) {
            m_bCancelled = true;
            break;
        }
        // A device that went away while the next message waits for its time is known now, not
        // at that message. (A pending record without bytes is a song's end: the next message is
        // not known yet, and it fails as it is sent.)
        if (m_position.IsStarted() && m_pending.m_length != 0 && m_port.DeviceGone()) {
            FailWaitingMessage(m_port.GetSendError());
            break;
        }
        try {
            finished = ClockStep();
        } catch (...) {
            // Nothing may escape the thread; a step that could not finish fails the run.
            m_bError = true;
            finished = true;
        }
    }
    m_run.m_nActualMs = m_system.NowMs() - m_nRunStartMs;
    m_bFinished.store(true);
    try {
        m_hDoneEvent->Set();
        // Lets a front end notice the end at once rather than at its next poll.
        Wake();
    } catch (...) {
        // The done mark above is already set; the next poll still finds the run finished.
    }
    while (!stopEvent.Wait(kInfinite)) {
    }
}
