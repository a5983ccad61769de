#pragma once
// Platform services on virtual time, for exact and instant runs of the engine (tests and
// `send --dry-run`). Threads are real; only time is virtual.
//
// Free-running (the default): NowMs starts at the given value, Sleep(ms) and every timed-out
// finite wait advance virtual time by exactly their length at once, and a signalled wait
// returns at once without advancing. A whole run therefore takes no real time and always
// goes the same way.
//
// Manual: virtual time moves only through Advance; a finite wait or a sleep blocks until
// virtual time has reached its end (or, for a wait, until its event is signalled). Settle
// lets a test wait until the worker is blocked again, so every step is reproducible.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "platform/System.h"

class CVirtualSystem final : public ISystem
{
  public:
    explicit CVirtualSystem(uint32_t startMs = 0, bool manual = false);
    CVirtualSystem(const CVirtualSystem&) = delete;
    CVirtualSystem& operator=(const CVirtualSystem&) = delete;

    [[nodiscard]] uint32_t NowMs() override;
    void Sleep(uint32_t ms) override;
    [[nodiscard]] std::unique_ptr<IAutoResetEvent> CreateEvent() override;
    [[nodiscard]] std::unique_ptr<IWorkerThread> StartThread(std::function<void()> body) override;

    // Manual mode: moves virtual time on and wakes the waits and sleeps that are due.
    void Advance(uint32_t ms);
    // Manual mode: waits (in real time, at most boundMs) until `threads` threads are blocked in
    // waits or sleeps that are not yet due. False when the bound ran out.
    [[nodiscard]] bool Settle(int threads = 1, uint32_t boundMs = 10000);

    // Failure injection: CreateEvent call number n (counted from 0) returns null.
    void FailEventCreation(int n) { m_nFailEvent = n; }
    // Failure injection: StartThread returns null.
    void FailThreadStart(bool fail) { m_bFailThread = fail; }

    [[nodiscard]] uint64_t GetSleepCount() const;

  private:
    class CVirtualEvent;
    friend class CVirtualEvent;

    struct CWaiter
    {
        uint64_t m_until;              // virtual time at which it is due; all ones: never
        std::function<bool()> m_ready; // true once its event is signalled
    };

    // Blocks until ready() or virtual time reaches `until` (manual mode). Caller holds the lock.
    bool WaitUntil(std::unique_lock<std::mutex>& guard, uint64_t until, const std::function<bool()>& ready);

    mutable std::mutex m_lock;
    std::condition_variable m_cond;
    uint64_t m_now; // wide, so deadlines compare across the 32-bit wrap
    const bool m_bManual;
    std::vector<const CWaiter*> m_waiters;
    int m_nEventsCreated = 0;
    int m_nFailEvent = -1;
    bool m_bFailThread = false;
    uint64_t m_nSleeps = 0;
};
