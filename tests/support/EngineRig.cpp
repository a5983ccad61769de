/*
 * Joins the sender, song list and recording doubles to one fake output and one clock, and drives
 * runs on them. Songs go in first; Start then selects the device and launches the sender. On
 * manual time each Step advances the clock and waits for the worker to settle.
 */
#include "support/EngineRig.h"

CEngineParts::CEngineParts(ISystem& system)
    : m_midi({"Synth"}, &system), m_sender(m_midi, system), m_list(m_sender), m_dlg(m_log), m_host(m_log)
{
    // m_host is declared after m_sender, so it exists only by now and could not be handed over at
    // construction.
    m_sender.SetHost(&m_host);
}

CEngineParts::~CEngineParts()
{
    // The log, window and host are destroyed before m_sender, so the run must end while they still
    // exist.
    m_sender.Stop();
}

void CEngineParts::AddSong(const std::string& fileName, uint32_t tickRate,
                           const std::vector<CRecordSpec>& records, const std::string& name,
                           const std::string& copyright)
{
    (void)m_list.AddSong(MakeSong(tickRate, records, name, copyright), fileName);
    m_sender.SetSongList(&m_list);
}

bool CEngineParts::Start(bool withDlg, int firstSong)
{
    return m_sender.SelectDevice("Synth") && m_sender.Start(withDlg ? &m_dlg : nullptr, firstSong);
}

bool CEngineParts::WaitFinished(uint32_t boundMs)
{
    return m_host.WaitFor([this] { return m_sender.IsFinished(); }, boundMs);
}

std::vector<std::pair<uint32_t, std::vector<uint8_t>>> CEngineParts::SentTimes() const
{
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> times;
    for (const CFakeSent& sent : m_midi.GetSent()) {
        times.emplace_back(sent.m_nMs, sent.m_bytes);
    }
    return times;
}

CEngineRig::CEngineRig(bool manual, uint32_t startMs)
    : CVirtualClock(startMs, manual), CEngineParts(m_system), m_bManual(manual)
{}

bool CEngineRig::Start(bool withDlg, int firstSong)
{
    if (!CEngineParts::Start(withDlg, firstSong)) {
        return false;
    }
    // On manual time the worker must be in its first wait before time moves.
    return !m_bManual || m_system.Settle(1);
}

bool CEngineRig::Step(uint32_t ms)
{
    m_system.Advance(ms);
    return m_system.Settle(1);
}
