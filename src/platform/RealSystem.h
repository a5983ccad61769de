#pragma once
// The real platform services: a steady millisecond clock, real sleeps, condition-variable
// events and std::thread workers.

#include "platform/System.h"

class CRealSystem final : public ISystem
{
  public:
    [[nodiscard]] uint32_t NowMs() override;
    void Sleep(uint32_t ms) override;
    [[nodiscard]] std::unique_ptr<IAutoResetEvent> CreateEvent() override;
    [[nodiscard]] std::unique_ptr<IWorkerThread> StartThread(std::function<void()> body) override;
};
