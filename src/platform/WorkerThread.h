#pragma once
// A std::thread that is joined at the latest when its owner goes.

#include <functional>
#include <thread>

#include "platform/System.h"

class CWorkerThread final : public IWorkerThread
{
  public:
    // Throws std::system_error when the thread cannot be started; see StartWorkerThread.
    explicit CWorkerThread(std::function<void()> body, bool raisePriority);
    ~CWorkerThread() override;
    CWorkerThread(const CWorkerThread&) = delete;
    CWorkerThread& operator=(const CWorkerThread&) = delete;
    void Join() override;

  private:
    std::thread m_thread;
};

// Null when the thread cannot be started.
[[nodiscard]] std::unique_ptr<IWorkerThread> StartWorkerThread(std::function<void()> body,
                                                               bool raisePriority);
