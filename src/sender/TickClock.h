#pragma once
// The scheduler's arithmetic as a value: the clock that turns elapsed milliseconds into whole
// ticks of the current song (CSongPosition holds the position they move on). No threads, no
// I/O: the worker owns one and feeds it its clock readings.

#include <cstdint>

#include "sender/SongPosition.h"
#include "smf/TempoToTickRate.h"

class CTickClock
{
  public:
    // Starts counting from nowMs with nothing carried and nothing delivered. The rate stays.
    void Reset(uint32_t nowMs);
    // The milliseconds since the last reading (the full 32-bit difference, so the counter may
    // wrap past 2^32 between two steps) become ticks at the current rate. Returns the whole
    // ticks delivered; the remainder is carried to the next step, so no step of any length
    // loses time.
    [[nodiscard]] uint32_t Step(uint32_t nowMs);
    // The rate of the steps that follow: ticks per millisecond times 2^22.
    void SetRate(uint32_t rate) { m_rate = rate; }

    [[nodiscard]] uint32_t GetRate() const { return m_rate; }
    // 1/256 ticks not yet delivered; below 256 between steps.
    [[nodiscard]] uint32_t GetFraction() const { return m_fraction; }
    [[nodiscard]] uint16_t GetMultiplier() const { return m_multiplier; }
    // Whole ticks delivered since the reset.
    [[nodiscard]] uint64_t GetDeliveredTicks() const { return m_deliveredTicks; }

  private:
    uint32_t m_lastTime = 0;
    uint64_t m_accumulator = 0; // wide: a long step loses no time (it would take centuries to wrap)
    uint32_t m_fraction = 0;
    uint64_t m_deliveredTicks = 0;
    uint16_t m_multiplier = 4;
    uint32_t m_rate = kDefaultTickRate;
};
