#pragma once
// Times as the windows show them: "m:ss", or "h:mm:ss" from an hour on.

#include <QString>
#include <cstdint>

namespace Durations {
enum class ERound
{
    Down, // time gone: a second counts once it has passed
    Up,   // time to come: never "0:00" while some is left
};

[[nodiscard]] QString Clock(uint64_t ms, ERound round);
} // namespace Durations
