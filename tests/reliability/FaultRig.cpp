/*
 * Wraps an engine, a fake MIDI output and recording UI parts so that a test can run songs and then
 * ask how the run ended. Worker threads pass through a counting layer: a start, a return from the
 * body and a join each raise one atomic counter, and the run's end state is judged by comparing
 * them. Songs are built from numbered messages that are also kept in order, as the expected bytes
 * to hold against what the device recorded. The counting system must outlive its threads, because
 * both the thread body and the join write to its counters.
 */
#include "FaultRig.h"

#include <algorithm>
#include <ostream>

#include "smf/TempoToTickRate.h"

class CTrackedSystem::CTrackedThread final : public IWorkerThread
{
  public:
    CTrackedThread(std::unique_ptr<IWorkerThread> thread, std::atomic<int>& joined)
        : m_pThread(std::move(thread)), m_nJoined(joined)
    {}
    ~CTrackedThread() override { Join(); }
    CTrackedThread(const CTrackedThread&) = delete;
    CTrackedThread& operator=(const CTrackedThread&) = delete;

    void Join() override
    {
        // Dropping the thread after the first join makes a second call do nothing, so an explicit
        // Join followed by the destructor counts once.
        if (m_pThread != nullptr) {
            m_pThread->Join();
            m_pThread.reset();
            ++m_nJoined;
        }
    }

  private:
    std::unique_ptr<IWorkerThread> m_pThread;
    std::atomic<int>& m_nJoined;
};

std::unique_ptr<IWorkerThread> CTrackedSystem::StartThread(std::function<void()> body)
{
    auto thread = m_base.StartThread([this, body = std::move(body)] {
        body();
        ++m_nEnded;
    });
    if (thread == nullptr) {
        return nullptr;
    }
    // Counted only once the start has succeeded, so a refused thread never leaves AllJoined
    // waiting for a join that cannot come.
    ++m_nStarted;
    return std::make_unique<CTrackedThread>(std::move(thread), m_nJoined);
}

bool CTrackedSystem::AllJoined() const
{
    // Also true when no worker was ever started, as all three counts are then 0.
    const int started = m_nStarted.load();
    return m_nEnded.load() == started && m_nJoined.load() == started;
}

std::vector<uint8_t> NumberedSysEx(uint32_t number, size_t size)
{
    std::vector<uint8_t> bytes(size < 8 ? 8 : size, 0x00);
    bytes[0] = 0xF0;
    bytes[1] = 0x7D; // non-commercial: no real synthesizer acts on it
    for (int i = 0; i < 4; ++i) {
        // The number goes out as four 7-bit groups, highest first, since SysEx data bytes must
        // stay below 0x80: 300 becomes 00 00 02 2C. Numbers from 2^28 up would repeat.
        bytes[2 + i] = static_cast<uint8_t>((number >> (7 * (3 - i))) & 0x7F);
    }
    for (size_t i = 6; i + 1 < bytes.size(); ++i) {
        bytes[i] = static_cast<uint8_t>((number + i) & 0x7F);
    }
    bytes.back() = 0xF7;
    return bytes;
}

// CTrackedClock is the first base so that m_system exists before the engine parts take it, and is
// destroyed after them.
CFaultRig::CFaultRig(ISystem& base) : CTrackedClock(base), CEngineParts(m_system) {}

void CFaultRig::AddSong(const std::string& fileName, uint32_t first, uint32_t count, uint32_t spacing)
{
    std::vector<CRecordSpec> records;
    for (uint32_t i = 0; i < count; ++i) {
        records.push_back({i * spacing, NumberedSysEx(first + i)});
        m_messages.push_back(records.back().m_bytes);
    }
    // With 10 messages 3 ticks apart, the last is at tick 27 and this empty record at 30.
    records.push_back({count * spacing, {}});
    CEngineParts::AddSong(fileName, kDefaultTickRate, records);
}

std::vector<std::vector<uint8_t>> CFaultRig::SentBytes() const
{
    std::vector<std::vector<uint8_t>> bytes;
    for (const CFakeSent& sent : m_midi.GetSent()) {
        bytes.push_back(sent.m_bytes);
    }
    return bytes;
}

std::vector<std::vector<uint8_t>> CFaultRig::QueuedBytes() const
{
    std::vector<std::vector<uint8_t>> bytes;
    for (const CFakeSent& sent : m_midi.GetQueued()) {
        bytes.push_back(sent.m_bytes);
    }
    return bytes;
}

std::vector<std::vector<uint8_t>> CFaultRig::FirstMessages(size_t count) const
{
    // A count beyond the messages added yields them all.
    return {m_messages.begin(),
            m_messages.begin() + static_cast<std::ptrdiff_t>(std::min(count, m_messages.size()))};
}

std::vector<std::string> CFaultRig::Messages() const
{
    std::vector<std::string> texts;
    for (const auto& [text, icon] : m_host.GetMessages()) {
        texts.push_back(text);
    }
    return texts;
}

CRunEnd CFaultRig::GetRunEnd()
{
    CRunEnd end;
    end.m_bRunning = m_sender.IsRunning();
    end.m_bWorkerJoined = m_system.AllJoined();
    end.m_bDeviceOpen = m_midi.IsOpen();
    end.m_nUnclosedOpens = m_midi.GetOpenCount() - m_midi.GetCloseCount();
    end.m_nQueuedOnDevice = m_midi.GetPendingCount();
    end.m_nOutstanding = m_sender.GetPort().GetOutstandingCount();
    end.m_nMisuse = m_midi.GetMisuseCount();
    end.m_bProgressOpen = m_dlg.IsOpen() || m_sender.HasSendingDlg();
    return end;
}

void PrintTo(const CRunEnd& end, std::ostream* os)
{
    *os << "{running " << end.m_bRunning << ", worker joined " << end.m_bWorkerJoined << ", device open "
        << end.m_bDeviceOpen << ", unclosed opens " << end.m_nUnclosedOpens << ", queued on device "
        << end.m_nQueuedOnDevice << ", outstanding " << end.m_nOutstanding << ", misuse " << end.m_nMisuse
        << ", progress open " << end.m_bProgressOpen << "}";
}
