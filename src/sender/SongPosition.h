#pragma once

#include <cstdint>

// Where the scheduler stands in the current song: the song's tick, and the tick of the record
// it waits for. The first scheduler call is marked apart, so a record at tick all ones cannot
// pass for "not started".
class CSongPosition
{
  public:
    // Before a run: not started, at tick 0, waiting for nothing.
    void Reset();
    // The first call, or a new song: the song's clock starts at its first record's tick.
    void Start(uint32_t tick);
    [[nodiscard]] bool IsStarted() const { return m_bStarted; }
    // Moves the song's clock on by whole ticks (modulo 2^32); true when the record waited for
    // has come.
    [[nodiscard]] bool Advance(uint32_t whole);
    // The record in hand is not due before tick.
    void WaitFor(uint32_t tick) { m_nextTick = tick; }
    // A record at tick has come.
    [[nodiscard]] bool IsDue(uint32_t tick) const { return tick <= m_currentTick; }

    [[nodiscard]] uint32_t GetCurrentTick() const { return m_currentTick; }
    [[nodiscard]] uint32_t GetNextTick() const { return m_nextTick; }

  private:
    uint32_t m_currentTick = 0;
    uint32_t m_nextTick = 0xFFFFFFFFu;
    bool m_bStarted = false;
};
