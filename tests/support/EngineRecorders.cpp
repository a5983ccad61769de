/*
 * Writes the calls made on a fake progress window and a fake host into one log, and builds songs
 * in memory to go with them. Both fakes hold the log by reference, so it must outlive them. The
 * log and the host each have their own mutex; the window's own state has none. Wake-ups are
 * counted, not logged.
 */
#include "support/EngineRecorders.h"

void CCallLog::Add(std::string line)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_lines.push_back(std::move(line));
}

std::vector<std::string> CCallLog::Lines() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_lines;
}

std::vector<std::string> CCallLog::Lines(const std::string& prefix) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    std::vector<std::string> lines;
    for (const std::string& line : m_lines) {
        // Looking from position 0 only makes this a starts-with test; an empty prefix matches
        // every line.
        if (line.rfind(prefix, 0) == 0) {
            lines.push_back(line);
        }
    }
    return lines;
}

void CCallLog::Clear()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_lines.clear();
}

// A successful Open drops a cancel pressed earlier, so PressCancel must come after it to be
// reported.
bool CRecordingDlg::Open()
{
    m_log.Add(m_bOpens ? "Open" : "Open failed");
    m_bOpen = m_bOpens;
    if (m_bOpen) {
        m_bCancel = false;
    }
    return m_bOpen;
}

void CRecordingDlg::SetFileName(const std::string& text)
{
    m_log.Add("File " + text);
}

void CRecordingDlg::SetSongName(const std::string& text)
{
    m_log.Add("Name " + text);
}

void CRecordingDlg::SetCopyright(const std::string& text)
{
    m_log.Add("Copyright " + text);
}

// The hook runs before the old position is read: if it calls SetPos(5) itself, the outer call
// returns 5.
int CRecordingDlg::SetPos(int pos)
{
    m_log.Add("Pos " + std::to_string(pos));
    RunInside();
    const int previous = m_nPos;
    m_nPos = pos;
    return previous;
}

// The hook runs first, so a cancel pressed inside it is reported by this same call.
bool CRecordingDlg::CheckCancel()
{
    m_log.Add("CheckCancel");
    RunInside();
    const bool cancel = m_bCancel;
    m_bCancel = false;
    return cancel;
}

bool CRecordingDlg::DestroyWindow()
{
    m_log.Add("Destroy");
    m_bOpen = false;
    return true;
}

// The flag stops recursion when the hook itself leads back to SetPos or CheckCancel.
void CRecordingDlg::RunInside()
{
    if (m_inside && !m_bInside) {
        m_bInside = true;
        m_inside();
        m_bInside = false;
    }
}

void CRecordingHost::WakeUp()
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        ++m_nWakeUps;
    }
    m_cond.notify_all();
}

void CRecordingHost::ShowMessage(const std::string& text, EMessageIcon icon)
{
    // The first line says how the run ended; the details below it are kept apart.
    const std::string title = text.substr(0, text.find('\n'));
    m_log.Add("Message " + title);
    std::lock_guard<std::mutex> guard(m_lock);
    m_messages.emplace_back(title, icon);
    m_texts.push_back(text);
}

std::vector<std::string> CRecordingHost::GetTexts() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_texts;
}

int CRecordingHost::GetWakeUps() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_nWakeUps;
}

std::vector<std::pair<std::string, EMessageIcon>> CRecordingHost::GetMessages() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_messages;
}

// done() runs with m_lock held, so it must not call GetWakeUps, GetMessages or GetTexts, which
// lock it again. At the time limit done() is tested once more and its answer returned.
bool CRecordingHost::WaitFor(const std::function<bool()>& done, uint32_t boundMs)
{
    std::unique_lock<std::mutex> guard(m_lock);
    return m_cond.wait_for(guard, std::chrono::milliseconds(boundMs), done);
}

// Records are added in the order given and no end record is supplied: the caller lists it, with
// empty bytes.
std::unique_ptr<CSong> MakeSong(uint32_t tickRate, const std::vector<CRecordSpec>& records,
                                const std::string& name, const std::string& copyright)
{
    auto song = std::make_unique<CSong>();
    song->m_tickRate = tickRate;
    song->m_strName = name;
    song->m_strCopyright = copyright;
    for (const CRecordSpec& record : records) {
        (void)song->m_events.AddEvent(record.m_time, static_cast<uint32_t>(record.m_bytes.size()),
                                      record.m_bytes.data(), record.m_bMore);
    }
    return song;
}
