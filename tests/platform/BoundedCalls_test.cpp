// The thread for calls that may hang: each is waited for at most the bound; one given up on
// runs to its end unseen, one not yet begun never runs, and a hung thread fails the next calls
// at once. Waits here are on conditions with generous bounds; no timing is asserted.

#include "platform/BoundedCalls.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <future>
#include <memory>
#include <pthread.h>
#include <thread>

#include "support/PollUntil.h"

namespace {
using namespace std::chrono_literals;

// A call that waits until the test opens the gate.
struct CGate
{
    std::atomic<bool> m_bOpen{false};
    void Wait() const
    {
        while (!m_bOpen.load()) {
            std::this_thread::sleep_for(1ms);
        }
    }
};

TEST(BoundedCalls, ACallThatEndsInTimeIsDoneBeforeRunReturns)
{
    CBoundedCalls calls(10s);
    int value = 0;
    EXPECT_TRUE(calls.Run([&] { value = 42; }));
    EXPECT_EQ(value, 42);
    EXPECT_TRUE(calls.Run([] { throw std::runtime_error("swallowed"); }));
    EXPECT_FALSE(calls.IsHung());
}

TEST(BoundedCalls, ACallThatHangsIsGivenUpOnAndRunsToItsEndUnseen)
{
    CBoundedCalls calls(1s);
    const auto gate = std::make_shared<CGate>();
    const auto started = std::make_shared<std::atomic<bool>>(false);
    const auto ended = std::make_shared<std::atomic<bool>>(false);
    EXPECT_FALSE(calls.Run([gate, started, ended] {
        started->store(true);
        gate->Wait();
        ended->store(true);
    }));
    ASSERT_TRUE(started->load());
    // Given up on while under way: the thread counts as hung from then on, not a bound later.
    EXPECT_TRUE(calls.IsHung());
    // Hung: the next call fails at once and never runs, even after the thread is free again.
    const auto ranLate = std::make_shared<std::atomic<bool>>(false);
    EXPECT_FALSE(calls.Run([ranLate] { ranLate->store(true); }));
    // Post is never dropped: it runs once the hung call has ended.
    const auto posted = std::make_shared<std::atomic<bool>>(false);
    calls.Post([posted, ended] { posted->store(ended->load()); });
    gate->m_bOpen.store(true);
    ASSERT_TRUE(PollUntil(20000, [&] { return posted->load(); }));
    EXPECT_TRUE(ended->load());
    EXPECT_FALSE(ranLate->load());
    EXPECT_FALSE(calls.IsHung());
    EXPECT_TRUE(calls.Run([] {}));
}

TEST(BoundedCalls, ACallQueuedBehindASlowOneThatIsGivenUpOnNeverRuns)
{
    CBoundedCalls calls(300ms);
    const auto gate = std::make_shared<CGate>();
    const auto started = std::make_shared<std::atomic<bool>>(false);
    auto first = std::async(std::launch::async, [&] {
        return calls.Run([gate, started] {
            started->store(true);
            gate->Wait();
        });
    });
    ASSERT_TRUE(PollUntil(20000, [&] { return started->load(); }));
    // Queued behind the slow call (or refused at once if that one already counts as hung).
    const auto ran = std::make_shared<std::atomic<bool>>(false);
    const bool done = calls.Run([ran] { ran->store(true); });
    gate->m_bOpen.store(true);
    EXPECT_FALSE(first.get());
    // Once the slow call has ended, a call runs again: the thread has passed the dropped one.
    EXPECT_TRUE(PollUntil(20000, [&] { return calls.Run([] {}); }));
    EXPECT_FALSE(done);
    EXPECT_FALSE(ran->load());
}

TEST(BoundedCalls, TheThreadBlocksSignalsSoAHandlerNeverInterruptsACall)
{
    CBoundedCalls calls(10s);
    bool blocked = false;
    ASSERT_TRUE(calls.Run([&] {
        sigset_t mask;
        pthread_sigmask(SIG_SETMASK, nullptr, &mask);
        blocked = sigismember(&mask, SIGINT) == 1 && sigismember(&mask, SIGTERM) == 1;
    }));
    EXPECT_TRUE(blocked);
    // The caller's own mask is untouched.
    sigset_t mask;
    pthread_sigmask(SIG_SETMASK, nullptr, &mask);
    EXPECT_EQ(sigismember(&mask, SIGINT), 0);
}

TEST(BoundedCalls, ARunCalledFromACallRunsAtOnce)
{
    CBoundedCalls calls(10s);
    int depth = 0;
    EXPECT_TRUE(calls.Run([&] { EXPECT_TRUE(calls.Run([&] { depth = 2; })); }));
    EXPECT_EQ(depth, 2);
}

} // namespace
