#include "CliHost.h"

#include <ostream>

#include "Cli.h"

void CCliHost::WakeUp()
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_bWoken = true;
    }
    m_cond.notify_one();
}

void CCliHost::ShowMessage(const std::string& text, EMessageIcon /*icon*/)
{
    m_strMessage = text;
    m_bMessage = true;
}

void CCliHost::WaitForWakeUp(std::chrono::steady_clock::time_point deadline)
{
    std::unique_lock<std::mutex> guard(m_lock);
    (void)m_cond.wait_until(guard, deadline, [this] { return m_bWoken; });
    m_bWoken = false;
}

bool CTerminalProgress::Open()
{
    m_bOpen = true;
    m_nPos = 0;
    m_nFileIndex = 0;
    m_nFileCount = 0;
    m_bTimes = false;
    m_strFileName.clear();
    m_strSongName.clear();
    m_strPrinted.clear();
    m_bPrinted = false;
    return true;
}

void CTerminalProgress::SetFileName(const std::string& text)
{
    m_strFileName = text;
}

void CTerminalProgress::SetSongName(const std::string& text)
{
    m_strSongName = text;
}

void CTerminalProgress::SetCopyright(const std::string& /*text*/) {}

int CTerminalProgress::SetPos(int pos)
{
    const int previous = m_nPos;
    m_nPos = pos;
    return previous;
}

void CTerminalProgress::SetFileIndex(int index, int count)
{
    m_nFileIndex = index;
    m_nFileCount = count;
}

void CTerminalProgress::SetTimes(uint64_t elapsedMs, uint64_t remainingMs)
{
    m_bTimes = true;
    m_nElapsedMs = elapsedMs;
    m_nRemainingMs = remainingMs;
}

namespace {

// "m:ss", whole seconds.
std::string Clock(uint64_t ms)
{
    const uint64_t seconds = ms / 1000;
    const uint64_t s = seconds % 60;
    return std::to_string(seconds / 60) + (s < 10 ? ":0" : ":") + std::to_string(s);
}

} // namespace

std::string CTerminalProgress::GetLine() const
{
    int percent = m_nPos; // the bar's range is 0..100
    if (percent != 100) {
        percent %= 100;
    }
    std::string line = std::to_string(percent) + "% ";
    if (m_nFileCount > 0) {
        line += "file " + std::to_string(m_nFileIndex + 1) + " of " + std::to_string(m_nFileCount) + ": ";
    }
    line += ShownName(m_strFileName);
    const std::string name = ShownText(m_strSongName);
    if (!name.empty()) {
        line += "  " + name;
    }
    // Only where the line is overwritten in place: elsewhere a time that changes every second
    // would print a line every second.
    if (m_bTimes && m_style == EProgressStyle::Terminal && percent != 100) {
        line += "  " + Clock(m_nElapsedMs) + ", about " + Clock(m_nRemainingMs) + " left";
    }
    return line;
}

void CTerminalProgress::Refresh()
{
    if (!m_bOpen || m_style == EProgressStyle::None) {
        return;
    }
    const std::string line = GetLine();
    if (m_bPrinted && line == m_strPrinted) {
        return;
    }
    if (m_style == EProgressStyle::Terminal) {
        // Overwrite in place; blanks clear what a longer previous line left.
        std::string padded = line;
        if (m_strPrinted.size() > padded.size()) {
            padded.append(m_strPrinted.size() - padded.size(), ' ');
        }
        m_out << '\r' << padded << std::flush;
    } else {
        m_out << line << '\n' << std::flush;
    }
    m_strPrinted = line;
    m_bPrinted = true;
}

void CTerminalProgress::EndLine()
{
    if (m_style == EProgressStyle::Terminal && m_bPrinted) {
        m_out << '\n' << std::flush;
        m_bPrinted = false;
        m_strPrinted.clear();
    }
}

bool CTerminalProgress::DestroyWindow()
{
    if (m_bOpen) {
        Refresh();
        if (m_style == EProgressStyle::Terminal && m_bPrinted) {
            m_out << '\n' << std::flush;
        }
    }
    m_bOpen = false;
    return true;
}

namespace {

void AppendUtf8(std::string& out, uint32_t cp)
{
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// Windows-1252's 0x80..0x9F; the five bytes it leaves undefined keep their C1 value.
constexpr uint16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

} // namespace

std::string DecodedText(std::string_view bytes)
{
    // Up to the first NUL, as a text control shows it.
    const std::string_view text = bytes.substr(0, bytes.find('\0'));
    std::string shown;
    if (IsValidUtf8(text)) {
        shown.assign(text);
    } else {
        // A legacy file: read as Windows-1252, so every byte still shows.
        for (const char c : text) {
            const auto b = static_cast<unsigned char>(c);
            AppendUtf8(shown, b >= 0x80 && b < 0xA0 ? kCp1252High[b - 0x80] : b);
        }
    }
    return shown;
}

std::string ShownText(std::string_view bytes)
{
    const std::string shown = DecodedText(bytes);
    // Bytes from files must not drive the terminal: an ESC could rewrite the screen or the
    // title, a line break would break the line. Control characters (C0, DEL, C1) show as U+FFFD.
    std::string safe;
    safe.reserve(shown.size());
    for (size_t i = 0; i < shown.size(); ++i) {
        const auto b = static_cast<unsigned char>(shown[i]);
        const bool c1 = b == 0xC2 && i + 1 < shown.size() && static_cast<unsigned char>(shown[i + 1]) < 0xA0;
        if (b < 0x20 || b == 0x7F || c1) {
            safe += "\xEF\xBF\xBD";
            i += c1 ? 1 : 0;
        } else {
            safe += shown[i];
        }
    }
    return safe;
}

std::string HexString(const uint8_t* bytes, size_t length)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(length * 2);
    for (size_t i = 0; i < length; ++i) {
        hex.push_back(kDigits[bytes[i] >> 4]);
        hex.push_back(kDigits[bytes[i] & 0xF]);
    }
    return hex;
}

std::string HexString(std::string_view bytes)
{
    return HexString(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}
