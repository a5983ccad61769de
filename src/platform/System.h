#pragma once
// The platform services the engine needs besides MIDI: a millisecond counter, sleeps,
// auto-reset events and a worker thread. Real and virtual implementations exist, chosen
// by whoever builds the sender, so the engine's timing can run on virtual time in tests.

#include <cstdint>
#include <functional>
#include <memory>

inline constexpr uint32_t kInfinite = 0xFFFFFFFFu;

// An auto-reset event: Set wakes one waiter (or the next Wait) and the signal is consumed by it.
class IAutoResetEvent
{
  public:
    virtual ~IAutoResetEvent() = default;
    virtual void Set() = 0;
    // True when the event was signalled (the signal is consumed), false on time-out.
    // A time-out of 0 tests without waiting; kInfinite waits for as long as it takes.
    [[nodiscard]] virtual bool Wait(uint32_t timeoutMs) = 0;
};

// A running worker thread. Join waits with no time-out; destruction joins if still needed.
class IWorkerThread
{
  public:
    virtual ~IWorkerThread() = default;
    virtual void Join() = 0;
};

class ISystem
{
  public:
    virtual ~ISystem() = default;
    // The millisecond counter; wraps modulo 2^32.
    [[nodiscard]] virtual uint32_t NowMs() = 0;
    virtual void Sleep(uint32_t ms) = 0;
    // Null when no event can be made.
    [[nodiscard]] virtual std::unique_ptr<IAutoResetEvent> CreateEvent() = 0;
    // Starts body on a new thread, one priority step above normal where the platform allows it
    // (best effort). Null when the thread cannot be started.
    [[nodiscard]] virtual std::unique_ptr<IWorkerThread> StartThread(std::function<void()> body) = 0;
};
