#pragma once
// Test doubles for what the engine calls on the UI side: a progress window and a host that
// record every call, in one shared log so tests can compare the order of both.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sender/ProgressWindow.h"
#include "sender/SenderHost.h"
#include "songs/Song.h"

// Every call as one line: "Open", "File A.mid", "Name x", "Copyright y", "Pos 37",
// "CheckCancel", "Destroy", "Message Send SMF / Complete".
class CCallLog
{
  public:
    void Add(std::string line);
    [[nodiscard]] std::vector<std::string> Lines() const;
    // Only the lines that start with prefix, in order.
    [[nodiscard]] std::vector<std::string> Lines(const std::string& prefix) const;
    void Clear();

  private:
    mutable std::mutex m_lock;
    std::vector<std::string> m_lines;
};

class CRecordingDlg final : public ISendingDlg
{
  public:
    explicit CRecordingDlg(CCallLog& log) : m_log(log) {}

    void SetOpenResult(bool opens) { m_bOpens = opens; }
    // Cancel pressed: the next CheckCancel reports it once.
    void PressCancel() { m_bCancel = true; }
    // Runs inside SetPos and CheckCancel, as UI events let through by the window would.
    void SetInsideHook(std::function<void()> hook) { m_inside = std::move(hook); }
    [[nodiscard]] bool IsOpen() const { return m_bOpen; }

    bool Open() override;
    void SetFileName(const std::string& text) override;
    void SetSongName(const std::string& text) override;
    void SetCopyright(const std::string& text) override;
    int SetPos(int pos) override;
    // The latest file and times, kept apart from the call log (they come at every poll).
    void SetFileIndex(int index, int count) override { m_fileIndex = {index, count}; }
    void SetTimes(uint64_t elapsedMs, uint64_t remainingMs) override { m_times = {elapsedMs, remainingMs}; }
    bool CheckCancel() override;
    bool DestroyWindow() override;

    std::pair<int, int> m_fileIndex{-1, -1};
    std::pair<uint64_t, uint64_t> m_times{0, 0};

  private:
    void RunInside();

    CCallLog& m_log;
    bool m_bOpens = true;
    bool m_bOpen = false;
    bool m_bCancel = false;
    int m_nPos = 0;
    std::function<void()> m_inside;
    bool m_bInside = false;
};

class CRecordingHost final : public ISenderHost
{
  public:
    explicit CRecordingHost(CCallLog& log) : m_log(log) {}

    void WakeUp() override;
    void ShowMessage(const std::string& text, EMessageIcon icon) override;

    [[nodiscard]] int GetWakeUps() const;
    // Each box's first line and icon; GetTexts has the whole texts, details included.
    [[nodiscard]] std::vector<std::pair<std::string, EMessageIcon>> GetMessages() const;
    [[nodiscard]] std::vector<std::string> GetTexts() const;
    // Waits (real time, at most boundMs) until done() holds; it is tested at every wake-up.
    [[nodiscard]] bool WaitFor(const std::function<bool()>& done, uint32_t boundMs = 10000);

  private:
    CCallLog& m_log;
    mutable std::mutex m_lock;
    std::condition_variable m_cond;
    int m_nWakeUps = 0;
    std::vector<std::pair<std::string, EMessageIcon>> m_messages;
    std::vector<std::string> m_texts;
};

// One record of a song made in memory: its tick time and bytes (none for the end record).
struct CRecordSpec
{
    uint32_t m_time;
    std::vector<uint8_t> m_bytes;
    bool m_bMore = false; // a packet: the message goes on in the next record
};

// A song built record by record, as a successful load would leave it.
[[nodiscard]] std::unique_ptr<CSong> MakeSong(uint32_t tickRate, const std::vector<CRecordSpec>& records,
                                              const std::string& name = "",
                                              const std::string& copyright = "");
