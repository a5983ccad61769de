/*
 * Keeps one signal as a flag under a mutex; a successful wait clears it, so two Sets before a Wait
 * release one waiter.
 */
#include "platform/AutoResetEvent.h"

void CAutoResetEvent::Set()
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_bSignalled = true;
    }
    m_cond.notify_one();
}

bool CAutoResetEvent::Wait(uint32_t timeoutMs)
{
    std::unique_lock<std::mutex> guard(m_lock);
    if (timeoutMs == kInfinite) {
        // The predicate absorbs spurious wake-ups and returns at once if Set came first.
        m_cond.wait(guard, [this] { return m_bSignalled; });
    } else if (!m_cond.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                                [this] { return m_bSignalled; })) {
        return false;
    }
    m_bSignalled = false;
    return true;
}

bool CAutoResetEvent::TryConsume()
{
    std::lock_guard<std::mutex> guard(m_lock);
    const bool signalled = m_bSignalled;
    m_bSignalled = false;
    return signalled;
}
