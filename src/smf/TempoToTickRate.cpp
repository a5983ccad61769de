#include "smf/TempoToTickRate.h"

#include <algorithm>

namespace {
constexpr uint64_t kTicksPerMsScaled = 96ull * 1000ull << 22;
constexpr uint32_t kFastestRate = 1677721;
constexpr uint32_t kSlowestRate = 134217;
// At or below this tempo the rounded rate would exceed the fastest; it also keeps 0 out of the division.
constexpr uint32_t kFastestTempo = 240003;
} // namespace

uint32_t TempoToTickRate(uint32_t tempo)
{
    if (tempo <= kFastestTempo)
        return kFastestRate;
    const uint64_t rate = (kTicksPerMsScaled + tempo / 2) / tempo;
    return static_cast<uint32_t>(std::clamp<uint64_t>(rate, kSlowestRate, kFastestRate));
}
