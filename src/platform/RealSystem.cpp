/*
 * Passes clock readings and sleeps to the standard library, and events and threads to the
 * platform's own helpers.
 */
#include "platform/RealSystem.h"

#include <chrono>
#include <thread>

#include "platform/AutoResetEvent.h"
#include "platform/WorkerThread.h"

uint32_t CRealSystem::NowMs()
{
    const auto since = std::chrono::steady_clock::now().time_since_epoch();
    // The cast keeps the low 32 bits; unsigned subtraction of two readings still gives the right
    // span across one wrap.
    return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

void CRealSystem::Sleep(uint32_t ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

std::unique_ptr<IAutoResetEvent> CRealSystem::CreateEvent()
{
    return std::make_unique<CAutoResetEvent>();
}

std::unique_ptr<IWorkerThread> CRealSystem::StartThread(std::function<void()> body)
{
    return StartWorkerThread(std::move(body), true);
}
