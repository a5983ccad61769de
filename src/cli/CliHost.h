#pragma once
// The terminal as the engine's UI thread sees it: a host whose wake-up ends the main loop's
// wait, and a one-line progress display that follows the progress window's rules.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <iosfwd>
#include <mutex>
#include <string>
#include <string_view>

#include "sender/ProgressWindow.h"
#include "sender/SenderHost.h"

class CCliHost final : public ISenderHost
{
  public:
    // Any thread; never blocks for long: it only marks the wake-up and notifies.
    void WakeUp() override;
    // Keeps the message for the command to print once the run is over.
    void ShowMessage(const std::string& text, EMessageIcon icon) override;

    // Waits until a wake-up arrives or the deadline passes; consumes the wake-up.
    void WaitForWakeUp(std::chrono::steady_clock::time_point deadline);
    [[nodiscard]] const std::string& GetMessage() const { return m_strMessage; }
    [[nodiscard]] bool HasMessage() const { return m_bMessage; }

  private:
    std::mutex m_lock;
    std::condition_variable m_cond;
    bool m_bWoken = false;
    std::string m_strMessage; // UI thread only
    bool m_bMessage = false;
};

// How the progress is shown: overwritten in place on a terminal, one line per change
// elsewhere, or not at all.
enum class EProgressStyle
{
    Terminal,
    Lines,
    None,
};

// "NN% file K of N: name  song name": the percentage as the window's label shows it (100 stays,
// other positions modulo 100), the current file and song name; on a terminal also the time since
// the start and about how long is left. Printed only when the text changes.
class CTerminalProgress final : public ISendingDlg
{
  public:
    CTerminalProgress(std::ostream& out, EProgressStyle style) : m_out(out), m_style(style) {}

    [[nodiscard]] bool Open() override;
    void SetFileName(const std::string& text) override;
    void SetSongName(const std::string& text) override;
    void SetCopyright(const std::string& text) override;
    int SetPos(int pos) override;
    void SetFileIndex(int index, int count) override;
    void SetTimes(uint64_t elapsedMs, uint64_t remainingMs) override;
    // Cancel comes from Ctrl-C, which the main loop carries out itself.
    [[nodiscard]] bool CheckCancel() override { return false; }
    bool DestroyWindow() override;

    // Prints the line if its text changed since it was last printed; the main loop calls it
    // after every poll and flush, so three label changes print once.
    void Refresh();
    // Ends a line overwritten in place, so that a message written to the same stream starts on
    // a line of its own; the next Refresh prints the progress again below it.
    void EndLine();
    [[nodiscard]] std::string GetLine() const;

  private:
    std::ostream& m_out;
    const EProgressStyle m_style;
    bool m_bOpen = false;
    int m_nPos = 0;
    int m_nFileIndex = 0;
    int m_nFileCount = 0; // 0 until the engine says
    bool m_bTimes = false;
    uint64_t m_nElapsedMs = 0;
    uint64_t m_nRemainingMs = 0;
    std::string m_strFileName;
    std::string m_strSongName;
    std::string m_strPrinted;
    bool m_bPrinted = false;
};

// The UTF-8 text shown on a terminal for the bytes of a song's name or copyright (file and
// device names go through ShownName, which shows their bytes):
// up to the first NUL; as UTF-8 when it is valid UTF-8, else read as Windows-1252 (a file's
// texts carry no encoding); control characters (C0, DEL, C1) replaced by U+FFFD.
[[nodiscard]] std::string ShownText(std::string_view bytes);
// The same text before the control characters are replaced: what the window shows, as JSON's
// readable "name" and "copyright" carry it (JSON escapes control characters itself).
[[nodiscard]] std::string DecodedText(std::string_view bytes);
// Lower-case hex digits without separators.
[[nodiscard]] std::string HexString(const uint8_t* bytes, size_t length);
[[nodiscard]] std::string HexString(std::string_view bytes);
