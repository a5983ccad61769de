#pragma once
// What every fault test needs: the engine on a platform whose worker threads are counted, the
// fake output, and the recording progress window and host, so a test can check after each run
// that the worker was joined, the port closed and the right message box shown exactly once.

#include <atomic>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "platform/System.h"
#include "support/EngineRig.h"

// Passes every service on to another system and counts the worker threads: started, whose body
// has returned, and joined.
class CTrackedSystem final : public ISystem
{
  public:
    explicit CTrackedSystem(ISystem& base) : m_base(base) {}

    [[nodiscard]] uint32_t NowMs() override { return m_base.NowMs(); }
    void Sleep(uint32_t ms) override { m_base.Sleep(ms); }
    [[nodiscard]] std::unique_ptr<IAutoResetEvent> CreateEvent() override { return m_base.CreateEvent(); }
    [[nodiscard]] std::unique_ptr<IWorkerThread> StartThread(std::function<void()> body) override;

    [[nodiscard]] int GetStarted() const { return m_nStarted.load(); }
    [[nodiscard]] int GetEnded() const { return m_nEnded.load(); }
    [[nodiscard]] int GetJoined() const { return m_nJoined.load(); }
    // Every worker started has returned from its body and been joined.
    [[nodiscard]] bool AllJoined() const;

  private:
    class CTrackedThread;

    ISystem& m_base;
    std::atomic<int> m_nStarted{0};
    std::atomic<int> m_nEnded{0};
    std::atomic<int> m_nJoined{0};
};

// How the engine stands once a run is over; CRunEnd{} is a clean end.
struct CRunEnd
{
    bool m_bRunning = false;
    bool m_bWorkerJoined = true; // every worker started has returned and been joined
    bool m_bDeviceOpen = false;
    int m_nUnclosedOpens = 0;     // opens of the device minus its closes
    size_t m_nQueuedOnDevice = 0; // headers the device still holds
    size_t m_nOutstanding = 0;    // headers the port still keeps
    int m_nMisuse = 0;            // headers unprepared, or the device closed, while queued
    bool m_bProgressOpen = false;

    friend bool operator==(const CRunEnd&, const CRunEnd&) = default;
};
void PrintTo(const CRunEnd& end, std::ostream* os);

// A SysEx message of `size` bytes (at least 8) that carries its number, so order, loss and
// doubling show.
[[nodiscard]] std::vector<uint8_t> NumberedSysEx(uint32_t number, size_t size = 8);

struct CTrackedClock
{
    explicit CTrackedClock(ISystem& base) : m_system(base) {}
    CTrackedSystem m_system;
};

// The engine on `base` (virtual or real time), its worker threads counted, and the fake device
// "Synth".
class CFaultRig : public CTrackedClock, public CEngineParts
{
  public:
    explicit CFaultRig(ISystem& base);

    // Appends a song of `count` numbered messages, `spacing` ticks apart at 120 beats per
    // minute, numbered from `first`, with its end record `spacing` ticks after the last.
    void AddSong(const std::string& fileName, uint32_t first, uint32_t count, uint32_t spacing);

    // The bytes of every message the device finished, and of every message it was handed.
    [[nodiscard]] std::vector<std::vector<uint8_t>> SentBytes() const;
    [[nodiscard]] std::vector<std::vector<uint8_t>> QueuedBytes() const;
    // The first `count` messages of the songs added, in order.
    [[nodiscard]] std::vector<std::vector<uint8_t>> FirstMessages(size_t count) const;
    // Message box texts shown so far.
    [[nodiscard]] std::vector<std::string> Messages() const;
    [[nodiscard]] CRunEnd GetRunEnd();

  private:
    std::vector<std::vector<uint8_t>> m_messages;
};
