#pragma once
// Tick rates: ticks at 96 per quarter note per millisecond, times 2^22, as unsigned 32-bit.

#include <cstdint>

inline constexpr uint32_t kDefaultTickRate = 805306; // 120 beats per minute: a file without tempo

// The tick rate of an SMF tempo (microseconds per quarter note, 0 to 16777215), rounded to the
// nearest (halves up) and held between 134217 and 1677721 (20 to 250 beats per minute).
[[nodiscard]] uint32_t TempoToTickRate(uint32_t tempo);
