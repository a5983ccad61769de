// Tempo (microseconds per quarter note) to tick rate: rounding and the limits of 20 and 250 BPM.

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "smf/TempoToTickRate.h"

TEST(TempoToTickRate, RoundsToNearestAndHoldsBetweenTheLimits)
{
    const std::vector<std::pair<uint32_t, uint32_t>> cases{
        {0, 1677721},     {1, 1677721},      {240003, 1677721}, {240004, 1677694}, {250000, 1610613},
        {500000, 805306}, {1000000, 402653}, {3000005, 134218}, {3000006, 134217}, {16777215, 134217},
    };
    for (const auto& [tempo, rate] : cases)
        EXPECT_EQ(TempoToTickRate(tempo), rate) << "tempo " << tempo;
}
