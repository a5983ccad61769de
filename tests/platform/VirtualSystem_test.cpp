/*
 * Checks the two ways virtual time moves: by default a sleep, or a timed wait that nothing
 * signals, moves the clock on by its full length at once, while in manual mode it takes Advance.
 * Where a second thread waits, Settle comes before the checks, so that thread is known to be in
 * its wait.
 */
#include "platform/VirtualSystem.h"

#include <gtest/gtest.h>

#include <atomic>

TEST(VirtualSystem, TimedOutWaitsAndSleepsAdvanceTimeAtOnce)
{
    // Starts 6 ms short of 2^32, so the first wait of 10 ms ends at 10 - 6 = 4.
    CVirtualSystem system(4294967290u);
    auto event = system.CreateEvent();
    ASSERT_NE(event, nullptr);
    EXPECT_FALSE(event->Wait(10));
    EXPECT_EQ(system.NowMs(), 4294967300u - 4294967296u); // wrapped past 2^32
    system.Sleep(10);
    EXPECT_EQ(system.NowMs(), 14u);
    EXPECT_FALSE(event->Wait(0));
    EXPECT_EQ(system.NowMs(), 14u);
}

TEST(VirtualSystem, SignalledWaitReturnsAtOnceAndConsumesTheSignal)
{
    CVirtualSystem system;
    auto event = system.CreateEvent();
    event->Set();
    EXPECT_TRUE(event->Wait(10));
    EXPECT_EQ(system.NowMs(), 0u);
    // The first wait used up the signal, so this one runs its full 10 ms.
    EXPECT_FALSE(event->Wait(10));
    EXPECT_EQ(system.NowMs(), 10u);
}

TEST(VirtualSystem, InfiniteWaitBlocksUntilSet)
{
    CVirtualSystem system;
    auto event = system.CreateEvent();
    std::atomic<bool> woke{false};
    auto thread = system.StartThread([&] {
        (void)event->Wait(kInfinite);
        woke = true;
    });
    ASSERT_TRUE(system.Settle(1));
    EXPECT_FALSE(woke);
    event->Set();
    thread->Join();
    EXPECT_TRUE(woke);
}

TEST(VirtualSystem, ManualTimeMovesOnlyWhenAdvanced)
{
    CVirtualSystem system(0, true);
    auto event = system.CreateEvent();
    std::atomic<int> timeouts{0};
    auto thread = system.StartThread([&] {
        while (!event->Wait(10)) {
            ++timeouts;
        }
    });
    ASSERT_TRUE(system.Settle(1));
    EXPECT_EQ(timeouts, 0);
    for (int step = 1; step <= 3; ++step) {
        system.Advance(10);
        // The thread must be back in its next wait before time moves again, or a step could pass
        // without a timeout to count.
        ASSERT_TRUE(system.Settle(1));
        EXPECT_EQ(timeouts, step);
    }
    event->Set();
    thread->Join();
    EXPECT_EQ(system.NowMs(), 30u);
}

TEST(VirtualSystem, InjectedFailures)
{
    CVirtualSystem system;
    // Lets one creation succeed and fails the next one only.
    system.FailEventCreation(1);
    EXPECT_NE(system.CreateEvent(), nullptr);
    EXPECT_EQ(system.CreateEvent(), nullptr);
    EXPECT_NE(system.CreateEvent(), nullptr);
    system.FailThreadStart(true);
    EXPECT_EQ(system.StartThread([] {}), nullptr);
}
