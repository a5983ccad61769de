// Feeds a fuzzed file to the whole path past the parser: it is written into a folder (one to
// three copies), the folder is scanned into the song list, and a dry run sends it through the
// real engine (worker thread, clock, scheduler, port) on virtual time to a virtual output.
//
// Input: one control byte, then the file's bytes. The control byte picks the number of copies,
// whether some of them are named .syx, and how late the worker wakes (its clock steps are 10 ms or longer,
// which the clock must catch up on without losing or doubling anything).
//
// Besides the sanitizers' checks, every input must give: a failed scan with an empty list and a
// reason; or a run that ends "Complete" within its songs' length, with every stored message sent
// exactly once, whole, in list order, at non-decreasing times, the worker joined and the port
// closed.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/VirtualMidiOut.h"
#include "platform/WorkerThread.h"
#include "sender/SenderHost.h"
#include "sender/SmfSender.h"
#include "songs/SongList.h"

namespace {
void Check(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "whole_path_fuzz: %s\n", what);
        __builtin_trap();
    }
}

// Free-running virtual time in which every timed-out wait of the worker lasts `stride` ms (a
// worker that wakes late) and every sleep exactly its length. Counts the worker's steps and
// gives up advancing time once they pass a bound, so a run that would never end shows.
class CStrideSystem final : public ISystem
{
  public:
    CStrideSystem(uint32_t stride, uint64_t maxSteps) : m_nStride(stride), m_nMaxSteps(maxSteps) {}

    uint32_t NowMs() override { return static_cast<uint32_t>(Now()); }
    // Virtual time without the counter's wrap at 2^32 ms.
    uint64_t Now()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_now;
    }
    void Sleep(uint32_t ms) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_now += ms;
    }
    std::unique_ptr<IAutoResetEvent> CreateEvent() override { return std::make_unique<CEvent>(*this); }
    std::unique_ptr<IWorkerThread> StartThread(std::function<void()> body) override
    {
        return StartWorkerThread(std::move(body), false);
    }

    bool Overran()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_nSteps > m_nMaxSteps;
    }

  private:
    class CEvent final : public IAutoResetEvent
    {
      public:
        explicit CEvent(CStrideSystem& system) : m_system(system) {}
        void Set() override
        {
            {
                std::lock_guard<std::mutex> guard(m_system.m_lock);
                m_bSignalled = true;
            }
            m_system.m_cond.notify_all();
        }
        bool Wait(uint32_t timeoutMs) override
        {
            std::unique_lock<std::mutex> guard(m_system.m_lock);
            if (timeoutMs != kInfinite && !m_bSignalled) {
                // Past the bound time stands still and the worker is held here until stopped.
                if (++m_system.m_nSteps <= m_system.m_nMaxSteps) {
                    m_system.m_now += m_system.m_nStride;
                    return false;
                }
            }
            m_system.m_cond.wait(guard, [this] { return m_bSignalled; });
            m_bSignalled = false;
            return true;
        }

      private:
        CStrideSystem& m_system;
        bool m_bSignalled = false;
    };

    std::mutex m_lock;
    std::condition_variable m_cond;
    uint64_t m_now = 0;
    uint64_t m_nSteps = 0;
    const uint32_t m_nStride;
    const uint64_t m_nMaxSteps;
};

class CHost final : public ISenderHost
{
  public:
    void WakeUp() override
    {
        // Taken and let go, so a wake-up cannot slip in between the waiter's test and its wait.
        {
            std::lock_guard<std::mutex> guard(m_lock);
        }
        m_cond.notify_all();
    }
    void ShowMessage(const std::string& text, EMessageIcon) override { m_messages.push_back(text); }

    std::mutex m_lock;
    std::condition_variable m_cond;
    std::vector<std::string> m_messages;
};

struct CSent
{
    uint64_t m_nMs;
    std::vector<uint8_t> m_bytes;
};

// A record this far into its song (a running time that wrapped past 2^32 ticks, or a delta of
// months) is due weeks or months after the start, and a song clock that steps many ticks at
// once may pass 2^32 and wait a whole wrap more: such runs are loaded and scanned here, not sent.
constexpr uint32_t kLongestTicks = 1u << 31;

// One folder for the whole process, its files rewritten for every input.
const std::string& Folder()
{
    static const std::string folder = [] {
        char path[] = "/tmp/tovrex-whole-path-XXXXXX";
        Check(::mkdtemp(path) != nullptr, "cannot make a temporary folder");
        return std::string(path);
    }();
    return folder;
}

void WriteFile(const std::string& path, const uint8_t* data, size_t size)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    Check(fd >= 0, "cannot write a file");
    size_t done = 0;
    while (done < size) {
        const ssize_t got = ::write(fd, data + done, size - done);
        Check(got > 0, "cannot write a file");
        done += static_cast<size_t>(got);
    }
    ::close(fd);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) {
        return 0;
    }
    const uint8_t control = data[0];
    const size_t copies = 1 + (control & 3) % 3;
    // Bit 2 names the copies .syx (the first and the third) and .mid (the second), so that both
    // readers and songs of both kinds in one run are reached (the scans then read all kinds: by
    // default a folder with a .mid file leaves its .syx files out).
    const bool syx = (control & 4) != 0;
    static const char* const kMid[] = {"a.mid", "b.mid", "c.mid"};
    static const char* const kMixed[] = {"a.syx", "b.mid", "c.syx"};
    const char* const* chosen = syx ? kMixed : kMid;
    const CSongList::EFileChoice choice = syx ? CSongList::EFileChoice::All : CSongList::EFileChoice::Auto;
    for (const char* name : {"a.mid", "b.mid", "c.mid", "a.syx", "c.syx"}) {
        ::unlink((Folder() + "/" + name).c_str());
    }
    for (size_t i = 0; i < copies; ++i) {
        WriteFile(Folder() + "/" + chosen[i], data + 1, size - 1);
    }

    // Scanned first with a sender that never starts, to learn the songs' length and so how
    // late the worker may wake for the run to take a bounded number of steps.
    std::vector<std::vector<uint8_t>> expected;
    double lengthMs = 0;
    {
        CVirtualMidiOut none;
        CStrideSystem idle(10, 0);
        CSmfSender sender(none, idle);
        CSongList list(sender);
        list.SetFileChoice(choice);
        if (list.LoadFolder(Folder()) == 0) {
            Check(list.GetSize() == 0 && sender.GetSongList() == nullptr, "a failed scan left songs");
            Check(!list.GetRefusedReason().empty(), "a failed scan without a reason");
            return 0;
        }
        Check(list.GetSize() == static_cast<int>(copies), "a scan lost or added a song");
        for (int s = 0; s < list.GetSize(); ++s) {
            const CSong& song = *list.GetSong(s);
            const size_t count = song.m_events.GetSize();
            Check(count >= 1 && song.m_events.GetAt(count - 1).m_length == 0,
                  "a song without its end record");
            const uint32_t first = song.m_events.GetAt(0).m_time;
            uint32_t latest = first;
            for (size_t r = 0; r < count; ++r) {
                const CSongEvent& record = song.m_events.GetAt(r);
                if (record.m_time >= kLongestTicks) {
                    return 0;
                }
                latest = std::max(latest, record.m_time);
                if (record.m_length != 0) {
                    expected.emplace_back(record.m_pData, record.m_pData + record.m_length);
                }
            }
            // The song clock starts at the first record and waits at most up to the latest one.
            lengthMs +=
                double(latest - first) * double(1u << 22) / double(CSongList::LimitRate(song.m_tickRate));
        }
    }
    constexpr double kSteps = 1000;
    const double lateness = 1 + (control >> 3); // 1 .. 32 times the 10 ms wait
    const auto stride = static_cast<uint32_t>(std::max(10.0 * lateness, lengthMs / kSteps + 1));
    // Every song may take one step more than its length (the step in which it ends), and the
    // first whole tick needs up to four steps at the slowest rate.
    const auto maxSteps = static_cast<uint64_t>(lengthMs / stride) + 2 * copies + 16;

    CStrideSystem system(stride, maxSteps);
    std::mutex sentLock;
    std::vector<CSent> sent;
    CVirtualMidiOut midi([&](const uint8_t* bytes, uint32_t length) {
        const uint64_t ms = system.Now();
        std::lock_guard<std::mutex> guard(sentLock);
        sent.push_back({ms, std::vector<uint8_t>(bytes, bytes + length)});
    });
    CHost host;
    CSmfSender sender(midi, system);
    sender.SetHost(&host);
    CSongList list(sender);
    list.SetFileChoice(choice);
    Check(list.LoadFolder(Folder()) == 1, "a folder that scanned once failed the second time");
    Check(sender.SelectDevice(CVirtualMidiOut::kDeviceName), "the virtual output is not found");
    Check(sender.Start(nullptr), "the run did not start");
    {
        // A worker held past the bound wakes nobody: look again every few milliseconds.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        std::unique_lock<std::mutex> guard(host.m_lock);
        while (!sender.IsFinished() && !system.Overran()) {
            Check(std::chrono::steady_clock::now() < deadline, "the run neither finished nor moved on");
            host.m_cond.wait_for(guard, std::chrono::milliseconds(5));
        }
    }
    Check(!system.Overran(), "the run took longer than its songs");
    sender.Poll();
    Check(!sender.IsRunning() && !sender.GetPort().IsOpen(), "the run was not stopped cleanly");
    // The box's first line is its title; the details after it tell what was sent and when.
    Check(host.m_messages.size() == 1 &&
              host.m_messages[0].substr(0, host.m_messages[0].find('\n')) == "Send SMF / Complete",
          "the run did not end Complete");

    std::lock_guard<std::mutex> guard(sentLock);
    Check(sent.size() == expected.size(), "a message was lost or sent twice");
    for (size_t i = 0; i < sent.size(); ++i) {
        Check(sent[i].m_bytes == expected[i], "a message was changed or sent out of order");
        Check(i == 0 || sent[i].m_nMs >= sent[i - 1].m_nMs, "a message went out before the one before it");
    }
    return 0;
}
