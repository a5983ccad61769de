// The worker's clock and scheduler, on virtual time and the fake output.

#include <gtest/gtest.h>

#include "smf/TempoToTickRate.h"
#include "support/EngineRig.h"

namespace {

using CTimes = std::vector<std::pair<uint32_t, std::vector<uint8_t>>>;

std::vector<uint8_t> Msg(uint8_t tag)
{
    return {0xF0, 0x7D, tag, 0xF7};
}

// The worker's clock and scheduler stepped by hand on manual virtual time: each Step moves the
// clock on and returns once the worker waits for its next step.
TEST(SenderSteps, TheFirstStepsTickGoesToTheFirstCallWhichCountsNothing)
{
    CEngineRig rig(true);
    rig.AddSong("a.mid", kDefaultTickRate, {{0, Msg(1)}, {0xFFFFFFF0u, {}}});
    ASSERT_TRUE(rig.Start(false));
    for (int step = 0; step < 100; ++step) {
        ASSERT_TRUE(rig.Step(10));
    }
    // 191 ticks in 100 steps of 10 ms, less the first step's one.
    EXPECT_EQ(rig.m_sender.GetElapsedTicks(), 190u);
    EXPECT_FALSE(rig.m_sender.IsFinished());
}

TEST(SenderSteps, AnEventAtTickAllOnesIsSentNotMistakenForTheFirstCall)
{
    // At 2^20 a tick is exactly 4 ms, so the steps can land the song clock on any tick.
    constexpr uint32_t kQuarterTickPerMs = 1u << 20;
    CEngineRig rig(true);
    rig.AddSong("a.mid", kQuarterTickPerMs, {{0, Msg(1)}, {0xFFFFFFFFu, Msg(2)}, {0xFFFFFFFFu, {}}});
    ASSERT_TRUE(rig.Start(false));
    ASSERT_TRUE(rig.Step(10)); // the first call at 2.5 ticks: Msg(1) at the song's tick 0
    for (int step = 0; step < 4; ++step) {
        ASSERT_TRUE(rig.Step(0xFFFFFFFCu)); // 0x3FFFFFFF ticks each
    }
    ASSERT_TRUE(rig.Step(6)); // at tick 0xFFFFFFFE: not yet
    EXPECT_EQ(rig.m_midi.GetQueued().size(), 1u);
    EXPECT_FALSE(rig.m_sender.IsFinished());
    ASSERT_TRUE(rig.Step(4));
    EXPECT_TRUE(rig.m_sender.IsFinished());
    std::vector<std::vector<uint8_t>> sent;
    for (const auto& [ms, bytes] : rig.SentTimes()) {
        sent.push_back(bytes);
    }
    EXPECT_EQ(sent, (std::vector<std::vector<uint8_t>>{Msg(1), Msg(2)}));
    rig.m_sender.Poll();
    EXPECT_FALSE(rig.m_sender.GetErrorFlag());
}

// Whole runs on free-running virtual time: the fake stamps each message with the virtual time
// of the clock step that sent it.
TEST(SenderRun, TwoSongsAt120BpmFollowTheirTimingAndHandOverLabels)
{
    // Step by step, so the progress window opens before the worker's first step.
    CEngineRig rig(true);
    rig.AddSong("A.mid", kDefaultTickRate, {{0, Msg(1)}, {96, Msg(2)}, {192, {}}}, "Song A", "(c) A");
    rig.AddSong("B.mid", kDefaultTickRate, {{48, Msg(3)}, {96, {}}}, "Song B", "(c) B");
    ASSERT_TRUE(rig.Start());
    for (int step = 0; step < 1000 && !rig.m_sender.IsFinished(); ++step) {
        ASSERT_TRUE(rig.Step(10));
    }
    ASSERT_TRUE(rig.m_sender.IsFinished());

    // A's second message ~0.5 s after its first, B's when A's end falls due, B's lead-in of 48
    // ticks not waited for; the end ~0.25 s later.
    EXPECT_EQ(rig.SentTimes(), (CTimes{{10, Msg(1)}, {510, Msg(2)}, {1010, Msg(3)}}));
    EXPECT_EQ(rig.m_system.NowMs(), 1260u);
    EXPECT_EQ(rig.m_sender.GetElapsedTicks(), 240u);

    rig.m_sender.FlushDisplay();
    rig.m_sender.Poll();
    EXPECT_FALSE(rig.m_sender.GetErrorFlag());
    EXPECT_EQ(rig.m_log.Lines(),
              (std::vector<std::string>{"Open", "File A.mid", "Name Song A", "Copyright (c) A",    //
                                        "File B.mid", "Name Song B", "Copyright (c) B", "Pos 100", //
                                        "Destroy", "Message Send SMF / Complete"}));
}

TEST(SenderRun, FirstCallSendsOnlyTheFirstEventLaterCallsSendAllThatAreDue)
{
    CEngineRig rig;
    rig.AddSong("a.mid", kDefaultTickRate, {{0, Msg(1)}, {0, Msg(2)}, {5, Msg(3)}, {5, Msg(4)}, {10, {}}});
    ASSERT_TRUE(rig.Start(false));
    ASSERT_TRUE(rig.WaitFinished());
    // The second event at tick 0 waits for the next scheduler call; the two at tick 5 go out
    // together, in list order.
    EXPECT_EQ(rig.SentTimes(), (CTimes{{10, Msg(1)}, {20, Msg(2)}, {40, Msg(3)}, {40, Msg(4)}}));
}

TEST(SenderRun, ASongWhoseFirstEventIsAtTick1000StartsAtOnceAndCountsFromThere)
{
    CEngineRig rig;
    rig.AddSong("a.mid", kDefaultTickRate, {{1000, Msg(1)}, {1010, Msg(2)}, {1020, {}}});
    ASSERT_TRUE(rig.Start(false));
    ASSERT_TRUE(rig.WaitFinished());
    EXPECT_EQ(rig.SentTimes(), (CTimes{{10, Msg(1)}, {60, Msg(2)}}));
}

TEST(SenderRun, SongsOfOnlyEndRecordsFinishAtTheFirstCallWithoutAFullBar)
{
    CEngineRig rig;
    rig.AddSong("a.mid", kDefaultTickRate, {{100, {}}});
    rig.AddSong("b.mid", kDefaultTickRate, {{200, {}}});
    ASSERT_TRUE(rig.Start());
    ASSERT_TRUE(rig.WaitFinished());
    EXPECT_EQ(rig.m_system.NowMs(), 10u);
    rig.m_sender.Poll();
    EXPECT_FALSE(rig.m_sender.GetErrorFlag());
    EXPECT_TRUE(rig.m_midi.GetQueued().empty());
    EXPECT_TRUE(rig.m_log.Lines("Pos").empty());
    EXPECT_EQ(rig.m_host.GetMessages(), (std::vector<std::pair<std::string, EMessageIcon>>{
                                            {"Send SMF / Complete", EMessageIcon::Information}}));
}

struct CFailCase
{
    const char* m_name;
    size_t m_nFailing; // the message that fails
    EFakeFinish m_finish;
};

class SenderFailTest : public testing::TestWithParam<CFailCase>
{
};

TEST_P(SenderFailTest, AFailedSendEndsTheRunAtOnceWithTheErrorFlag)
{
    const CFailCase& c = GetParam();
    CEngineRig rig;
    rig.AddSong("a.mid", kDefaultTickRate, {{0, Msg(1)}, {10, Msg(2)}, {10, {}}});
    rig.AddSong("b.mid", kDefaultTickRate, {{0, Msg(3)}, {10, {}}});
    rig.m_midi.SetFinishFor(c.m_nFailing, c.m_finish);
    ASSERT_TRUE(rig.Start());
    ASSERT_TRUE(rig.WaitFinished());
    rig.m_sender.Poll();
    EXPECT_TRUE(rig.m_sender.GetErrorFlag());
    // Every message before the failing one went out, nothing after it was tried.
    const std::vector<std::vector<uint8_t>> all = {Msg(1), Msg(2), Msg(3)};
    std::vector<std::vector<uint8_t>> queued;
    for (const CFakeSent& sent : rig.m_midi.GetQueued()) {
        queued.push_back(sent.m_bytes);
    }
    EXPECT_EQ(queued, std::vector<std::vector<uint8_t>>(all.begin(), all.begin() + c.m_nFailing + 1));
    EXPECT_TRUE(rig.m_log.Lines("Pos 100").empty());
    EXPECT_EQ(rig.m_log.Lines("Destroy").size(), 1u);
    EXPECT_EQ(rig.m_host.GetMessages(), (std::vector<std::pair<std::string, EMessageIcon>>{
                                            {"Send SMF / Error!!!", EMessageIcon::Exclamation}}));
    EXPECT_FALSE(rig.m_midi.IsOpen());
}

INSTANTIATE_TEST_SUITE_P(Failures, SenderFailTest,
                         testing::Values(CFailCase{"FirstLongMsg", 0, EFakeFinish::FailLongMsg},
                                         CFailCase{"FirstPrepare", 0, EFakeFinish::FailPrepare},
                                         CFailCase{"FirstNeverDone", 0, EFakeFinish::Never},
                                         CFailCase{"SecondLongMsg", 1, EFakeFinish::FailLongMsg},
                                         CFailCase{"NewSongsFirst", 2, EFakeFinish::FailLongMsg}),
                         [](const testing::TestParamInfo<CFailCase>& param) { return param.param.m_name; });

} // namespace
