/*
 * Keeps one virtual clock, one lock and one condition variable that events, sleeps and the test's
 * controls share. A blocked thread lists itself in m_waiters through WaitUntil; Advance and Set
 * change the state under the lock, then wake everyone, and each thread checks for itself whether
 * it may go on. Settle watches the same list to learn when the threads have come to rest.
 */
#include "platform/VirtualSystem.h"

#include <chrono>

#include "platform/WorkerThread.h"

// Borrows the system's lock, condition and clock, so an event must not outlive the system that
// made it.
class CVirtualSystem::CVirtualEvent final : public IAutoResetEvent
{
  public:
    explicit CVirtualEvent(CVirtualSystem& system) : m_system(system) {}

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
        // An infinite wait blocks in real time even when free-running, until another thread calls
        // Set.
        if (timeoutMs == kInfinite) {
            (void)m_system.WaitUntil(guard, UINT64_MAX, [this] { return m_bSignalled; });
        } else if (!m_bSignalled) {
            if (!m_system.m_bManual) {
                m_system.m_now += timeoutMs;
                return false;
            }
            if (!m_system.WaitUntil(guard, m_system.m_now + timeoutMs, [this] { return m_bSignalled; })) {
                return false;
            }
        }
        // Taken back under the same lock, so one Set lets one wait through, and two Sets before a
        // wait count as one.
        m_bSignalled = false;
        return true;
    }

  private:
    CVirtualSystem& m_system;
    bool m_bSignalled = false; // guarded by the system's lock
};

CVirtualSystem::CVirtualSystem(uint32_t startMs, bool manual) : m_now(startMs), m_bManual(manual) {}

bool CVirtualSystem::WaitUntil(std::unique_lock<std::mutex>& guard, uint64_t until,
                               const std::function<bool()>& ready)
{
    if (ready()) {
        return true;
    }
    const CWaiter waiter{until, ready};
    m_waiters.push_back(&waiter);
    m_cond.notify_all();
    m_cond.wait(guard, [&] { return ready() || m_now >= until; });
    // The list points into this stack frame, so the entry must go before the return.
    std::erase(m_waiters, &waiter);
    m_cond.notify_all();
    return ready();
}

uint32_t CVirtualSystem::NowMs()
{
    std::lock_guard<std::mutex> guard(m_lock);
    // Keeps the low 32 bits: an m_now of 4294967300 reads as 4.
    return static_cast<uint32_t>(m_now);
}

void CVirtualSystem::Sleep(uint32_t ms)
{
    std::unique_lock<std::mutex> guard(m_lock);
    ++m_nSleeps;
    if (!m_bManual) {
        m_now += ms;
        return;
    }
    (void)WaitUntil(guard, m_now + ms, [] { return false; });
}

std::unique_ptr<IAutoResetEvent> CVirtualSystem::CreateEvent()
{
    std::lock_guard<std::mutex> guard(m_lock);
    // Failed calls count too: with m_nFailEvent at 2 the third call returns null and the fourth
    // succeeds; -1 matches no call.
    if (m_nEventsCreated++ == m_nFailEvent) {
        return nullptr;
    }
    return std::make_unique<CVirtualEvent>(*this);
}

std::unique_ptr<IWorkerThread> CVirtualSystem::StartThread(std::function<void()> body)
{
    if (m_bFailThread) {
        return nullptr;
    }
    // Priority is of no use on virtual time.
    return StartWorkerThread(std::move(body), false);
}

void CVirtualSystem::Advance(uint32_t ms)
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_now += ms;
    }
    m_cond.notify_all();
}

bool CVirtualSystem::Settle(int threads, uint32_t boundMs)
{
    std::unique_lock<std::mutex> guard(m_lock);
    // A waiter whose time has come is still listed until it has woken and left, so settled
    // means: enough waiters, and every one of them still waiting for later.
    const auto settled = [&] {
        for (const CWaiter* waiter : m_waiters) {
            if (waiter->m_ready() || m_now >= waiter->m_until) {
                return false;
            }
        }
        return static_cast<int>(m_waiters.size()) >= threads;
    };
    return m_cond.wait_for(guard, std::chrono::milliseconds(boundMs), settled);
}

uint64_t CVirtualSystem::GetSleepCount() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_nSleeps;
}
