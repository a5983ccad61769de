#pragma once
// Waits on a condition, never on a fixed sleep: polls `ready` every `everyMs` until it holds or
// boundMs have passed.

#include <chrono>
#include <cstdint>
#include <thread>

template <typename F> bool PollUntil(uint32_t boundMs, F ready, uint32_t everyMs = 1)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
    while (!ready()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(everyMs));
    }
    return true;
}
