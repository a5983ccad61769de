// The scheduler's arithmetic as values: milliseconds to whole ticks, and the song position.

#include <gtest/gtest.h>

#include <vector>

#include "sender/TickClock.h"
#include "smf/TempoToTickRate.h"

namespace {

TEST(TickClock, ANewClockRunsAtTheDefaultRateWithNothingCarried)
{
    const CTickClock clock;
    EXPECT_EQ(clock.GetRate(), kDefaultTickRate);
    EXPECT_EQ(clock.GetMultiplier(), 4u);
    EXPECT_EQ(clock.GetFraction(), 0u);
    EXPECT_EQ(clock.GetDeliveredTicks(), 0u);
}

struct CClockCase
{
    uint32_t m_rate;
    uint32_t m_startMs;
    int m_nSteps;
    uint32_t m_stepMs;
    uint64_t m_delivered;
};

class TickClockFigures : public testing::TestWithParam<CClockCase>
{
};

TEST_P(TickClockFigures, DeliversTheTicksOfTheElapsedTimeWithoutLoss)
{
    const CClockCase& c = GetParam();
    CTickClock clock;
    clock.SetRate(c.m_rate);
    clock.Reset(c.m_startMs);
    uint32_t now = c.m_startMs;
    uint64_t returned = 0;
    for (int step = 0; step < c.m_nSteps; ++step) {
        now += c.m_stepMs;
        returned += clock.Step(now);
    }
    EXPECT_EQ(clock.GetDeliveredTicks(), c.m_delivered);
    EXPECT_EQ(returned, c.m_delivered);
    EXPECT_LT(clock.GetFraction(), 256u);
}

INSTANTIATE_TEST_SUITE_P(Figures, TickClockFigures,
                         testing::Values(
                             // 0.192 ticks a millisecond at 120 beats per minute, the rest carried.
                             CClockCase{805306, 0, 100, 10, 191},
                             // One long step loses nothing: 16-bit sums would give 127 and 31.
                             CClockCase{805306, 0, 1, 2000, 383}, CClockCase{1677721, 0, 1, 2000, 799},
                             // A gap of 65536 ms or more is not seen modulo 2^16.
                             CClockCase{805306, 0, 1, 70000, 13439},
                             CClockCase{1677721, 0, 1, 0xFFFFFFFFu, 1717986303},
                             // The counter passing 2^32 between two steps changes nothing.
                             CClockCase{805306, 0xFFFFFFFFu - 495, 100, 10, 191},
                             CClockCase{805306, 0xFFFFFFFFu - 999, 1, 2000, 383},
                             // The first whole tick at 20 beats per minute takes four steps.
                             CClockCase{134217, 0, 3, 10, 0}, CClockCase{134217, 0, 4, 10, 1}));

TEST(TickClock, StepsOfTenMillisecondsAt120BpmDeliverOneOrTwoTicks)
{
    CTickClock clock;
    clock.SetRate(kDefaultTickRate);
    clock.Reset(0);
    std::vector<uint32_t> perStep;
    for (uint32_t now = 10; now <= 1000; now += 10) {
        perStep.push_back(clock.Step(now));
    }
    for (uint32_t ticks : perStep) {
        EXPECT_TRUE(ticks == 1 || ticks == 2) << ticks;
    }
    EXPECT_EQ(clock.GetDeliveredTicks(), 191u);
}

TEST(TickClock, AResetDropsWhatWasCarriedAndCountsFromTheNewReading)
{
    CTickClock clock;
    clock.SetRate(kDefaultTickRate);
    clock.Reset(0);
    (void)clock.Step(1000);
    ASSERT_NE(clock.GetFraction(), 0u);
    clock.Reset(5000);
    EXPECT_EQ(clock.GetFraction(), 0u);
    EXPECT_EQ(clock.GetDeliveredTicks(), 0u);
    EXPECT_EQ(clock.GetRate(), kDefaultTickRate);
    // Time before the new reading counts for nothing: the same as a clock reset at 0.
    EXPECT_EQ(clock.Step(7000), 383u);
}

TEST(SongPosition, ARecordAtTickAllOnesIsWaitedForNotMistakenForTheFirstCall)
{
    CSongPosition position;
    position.Reset();
    EXPECT_FALSE(position.IsStarted());
    position.Start(0);
    position.WaitFor(0xFFFFFFFFu);
    EXPECT_TRUE(position.IsStarted());
    EXPECT_EQ(position.GetNextTick(), 0xFFFFFFFFu);
    EXPECT_FALSE(position.Advance(0xFFFFFFFEu));
    EXPECT_FALSE(position.IsDue(0xFFFFFFFFu));
    EXPECT_TRUE(position.Advance(1));
    EXPECT_TRUE(position.IsDue(0xFFFFFFFFu));
    EXPECT_EQ(position.GetCurrentTick(), 0xFFFFFFFFu);
}

TEST(SongPosition, ANewSongRestartsTheClockAtItsFirstRecord)
{
    CSongPosition position;
    position.Reset();
    position.Start(0);
    position.WaitFor(100);
    EXPECT_TRUE(position.Advance(150));
    position.Start(48);
    EXPECT_EQ(position.GetCurrentTick(), 48u);
    EXPECT_TRUE(position.IsDue(48));
    EXPECT_FALSE(position.IsDue(49));
    position.WaitFor(96);
    EXPECT_FALSE(position.Advance(47));
    EXPECT_TRUE(position.Advance(1));
}

} // namespace
