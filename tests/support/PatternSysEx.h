#pragma once
// Test messages whose bytes show a cut or a reordering at a glance.

#include <cstddef>
#include <cstdint>
#include <vector>

// A SysEx message of `size` bytes (2 or more): F0, a pattern that depends on seed, F7.
inline std::vector<uint8_t> SysEx(size_t size, uint8_t seed)
{
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<uint8_t>((i * 31 + seed) % 0x80);
    }
    bytes.front() = 0xF0;
    bytes.back() = 0xF7;
    return bytes;
}
