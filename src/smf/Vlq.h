#pragma once
// Variable-length quantities as Standard MIDI Files write them: 7 bits a byte, most significant
// group first, every byte but the last with its top bit set. Nothing at or past end is ever read;
// p must not lie past end.

#include <cstdint>

// Bounded reading, for look-ahead tests that must not move a read position: at most 4 bytes
// from p; when all 4 have the top bit set it stops there with the 28 bits gathered. Returns
// false (and leaves value and nBytes alone) when a byte it needs lies at or past end.
[[nodiscard]] bool ReadVlqBounded(const uint8_t* p, const uint8_t* end, uint32_t& value, int& nBytes);

// Plain reading: bytes for as long as the top bit is set; the value wraps modulo 2^32. On
// success p moves past the quantity. Returns false (p unchanged) when the last byte before end
// still has its top bit set.
[[nodiscard]] bool ReadVlq(const uint8_t*& p, const uint8_t* end, uint32_t& value);
