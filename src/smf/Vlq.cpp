/*
 * Decodes 7-bit groups into a number, either peeking at up to four bytes or consuming the whole
 * quantity.
 */
#include "smf/Vlq.h"

namespace {
constexpr uint8_t kMore = 0x80;
constexpr int kBoundedBytes = 4;
} // namespace

bool ReadVlqBounded(const uint8_t* p, const uint8_t* end, uint32_t& value, int& nBytes)
{
    uint32_t v = 0;
    const auto avail = end - p;
    for (int i = 0; i < kBoundedBytes; ++i) {
        if (i >= avail)
            return false;
        const uint8_t b = p[i];
        // 0x81 0x48 gives 1, then (1 << 7) | 0x48 = 200.
        v = (v << 7) | (b & 0x7Fu);
        if ((b & kMore) == 0 || i == kBoundedBytes - 1) {
            value = v;
            nBytes = i + 1;
            return true;
        }
    }
    return false;
}

bool ReadVlq(const uint8_t*& p, const uint8_t* end, uint32_t& value)
{
    uint32_t v = 0;
    // Walks with q so that p stays put if the bytes run out.
    for (const uint8_t* q = p; q < end; ++q) {
        v = (v << 7) | (*q & 0x7Fu);
        if ((*q & kMore) == 0) {
            value = v;
            p = q + 1;
            return true;
        }
    }
    return false;
}
