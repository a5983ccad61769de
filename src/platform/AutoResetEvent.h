#pragma once
// An auto-reset event on a mutex and a condition variable.

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/System.h"

class CAutoResetEvent final : public IAutoResetEvent
{
  public:
    void Set() override;
    [[nodiscard]] bool Wait(uint32_t timeoutMs) override;
    // Consumes the signal if there is one, without waiting.
    [[nodiscard]] bool TryConsume();

  private:
    std::mutex m_lock;
    std::condition_variable m_cond;
    bool m_bSignalled = false;
};
