#include "support/EngineRig.h"

CEngineRig::CEngineRig(bool manual, uint32_t startMs)
    : m_bManual(manual), m_system(startMs, manual), m_midi({"Synth"}, &m_system), m_sender(m_midi, m_system), m_list(m_sender),
      m_dlg(m_log), m_host(m_log)
{
    m_sender.SetHost(&m_host);
}

CEngineRig::~CEngineRig()
{
    m_sender.Stop();
}

void CEngineRig::AddSong(const std::string& fileName, uint32_t tickRate, const std::vector<CRecordSpec>& records,
                         const std::string& name, const std::string& copyright)
{
    (void)m_list.AddSong(MakeSong(tickRate, records, name, copyright), fileName);
    m_sender.SetSongList(&m_list);
}

bool CEngineRig::Start(bool withDlg, int firstSong)
{
    if (!m_sender.SelectDevice("Synth")) {
        return false;
    }
    if (!m_sender.Start(withDlg ? &m_dlg : nullptr, firstSong)) {
        return false;
    }
    // On manual time the worker must be in its first wait before time moves.
    return !m_bManual || m_system.Settle(1);
}

bool CEngineRig::WaitFinished()
{
    return m_host.WaitFor([this] { return m_sender.IsFinished(); });
}

bool CEngineRig::Step(uint32_t ms)
{
    m_system.Advance(ms);
    return m_system.Settle(1);
}

std::vector<std::pair<uint32_t, std::vector<uint8_t>>> CEngineRig::SentTimes() const
{
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> times;
    for (const CFakeSent& sent : m_midi.GetSent()) {
        times.emplace_back(sent.m_nMs, sent.m_bytes);
    }
    return times;
}
