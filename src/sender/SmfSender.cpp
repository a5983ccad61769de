// The sender's state: construction, the song library's hooks, and the worker's side of the
// display hand-over.

#include "sender/SmfSender.h"

// Links the engine to its host and song list, and keeps a one-slot hand-over to the progress
// window: a post stores its data under the lock, then wakes the host, and FlushDisplay takes it. A
// newer post of labels replaces one not yet taken.
CSmfSender::CSmfSender(IMidiOutApi& midi, ISystem& system)
    : m_midi(midi), m_system(system), m_port(midi, system)
{}

CSmfSender::~CSmfSender()
{
    // Joins the worker, which uses this object's members until it ends.
    Stop();
    m_port.Close();
}

void CSmfSender::SetHost(ISenderHost* host)
{
    m_pHost = host;
}

void CSmfSender::SetSongList(CSongList* list)
{
    m_pSongList = list;
}

void CSmfSender::SetTickRate(uint32_t rate)
{
    m_clock.SetRate(rate);
}

void CSmfSender::ResetProgress(uint32_t totalTicks)
{
    m_totalTicks = totalTicks;
    m_elapsedTicks.store(0);
    // StepProgress moves the bar only for a higher percent: left at 60, the next run would show
    // nothing before 61.
    m_nPercent = 0;
}

void CSmfSender::PostLabels(const std::string& fileName, const std::string& songName,
                            const std::string& copyright)
{
    {
        std::lock_guard<std::mutex> guard(m_display.m_lock);
        m_display.m_strFileName = fileName;
        m_display.m_strSongName = songName;
        m_display.m_strCopyright = copyright;
        m_display.m_bLabelsPending = true;
    }
    Wake();
}

void CSmfSender::PostFull()
{
    {
        std::lock_guard<std::mutex> guard(m_display.m_lock);
        m_display.m_bFullPending = true;
    }
    Wake();
}

void CSmfSender::Wake()
{
    // Outside the hand-over's lock: the host only queues, and nothing waits under the lock.
    if (m_pHost != nullptr) {
        m_pHost->WakeUp();
    }
}

// Stop calls this after the join, so a wake-up still queued finds both flags false and changes
// nothing.
void CSmfSender::EmptyDisplay()
{
    std::lock_guard<std::mutex> guard(m_display.m_lock);
    m_display.m_strFileName.clear();
    m_display.m_strSongName.clear();
    m_display.m_strCopyright.clear();
    m_display.m_bLabelsPending = false;
    m_display.m_bFullPending = false;
}
