#include "sender/TickClock.h"

uint32_t CTickClock::Step(uint32_t nowMs)
{
    // The full 32-bit difference: the counter may wrap past 2^32 between two steps.
    const uint32_t ms = nowMs - m_lastTime;
    m_lastTime = nowMs;
    const uint64_t old = m_accumulator >> 16;
    m_accumulator += static_cast<uint64_t>(ms) * m_rate;
    const uint64_t delta = (m_accumulator >> 16) - old;
    // Below 1/256 tick the remainder stays in the accumulator's lower half, below one tick in
    // the fraction's lower 8 bits. Even a step of 2^32 ms at the fastest rate keeps whole
    // below 2^32.
    const uint64_t fraction = m_fraction + delta * m_multiplier;
    const auto whole = static_cast<uint32_t>(fraction >> 8);
    m_fraction = static_cast<uint32_t>(fraction & 0xFF);
    m_deliveredTicks += whole;
    return whole;
}

void CTickClock::Reset(uint32_t nowMs)
{
    m_accumulator = 0;
    m_fraction = 0;
    m_deliveredTicks = 0;
    m_lastTime = nowMs;
}
