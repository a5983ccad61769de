// A device that goes away during a run (a pulled cable): the run ends at once with "the device
// was disconnected", names the message, and says only what is known of how much of it went out.

#include <gtest/gtest.h>

#include "sender/OutcomeText.h"
#include "smf/TempoToTickRate.h"
#include "support/EngineRig.h"

namespace {

std::vector<uint8_t> Msg(uint8_t tag)
{
    return {0xF0, 0x7D, tag, 0x01, 0x02, 0x03, 0xF7};
}

// Steps virtual time 10 ms at a time until the condition holds (bounded); how many steps that
// took.
template <typename TCondition> int StepUntil(CEngineRig& rig, TCondition condition, int bound = 400)
{
    int steps = 0;
    while (!condition() && steps < bound) {
        if (!rig.Step(10)) {
            break;
        }
        ++steps;
    }
    return steps;
}

int StepUntilFinished(CEngineRig& rig, int bound = 400)
{
    return StepUntil(
        rig, [&] { return rig.m_sender.IsFinished(); }, bound);
}

struct CUnplugCase
{
    const char* m_szLabel;
    // The device goes away at this look of a.mid's second message, having been seen to take
    // m_nTaken of its bytes; -1: it goes between the first and the second message.
    int m_nAtLook;
    uint32_t m_nTaken;
    const char* m_szDetail; // what the box says of the message's bytes
    bool m_bAtLeast;
};

const CUnplugCase kUnplugCases[] = {
    {"MidMessage", 3, 5, "At least 5 bytes of it went out, cut without its F7.", true},
    {"MidMessageBeforeAnyByteWasSeenTaken", 2, 0, "Some of it may have gone out, cut without its F7.", true},
    {"BetweenMessages", -1, 0, "None of it went out.", false},
};

class SenderUnplug : public ::testing::TestWithParam<CUnplugCase>
{
};

// a.mid: three messages 500 ms apart. The run ends within a few looks of the unplug (never at
// the next message's time, nor after a stall limit), as an error naming a.mid's second message;
// the third is never tried, and a device plugged in again takes a new run whole.
TEST_P(SenderUnplug, EndsTheRunAtOnceNamingTheMessageAndWhatIsKnownOfIt)
{
    const CUnplugCase& c = GetParam();
    CEngineRig rig(true);
    rig.AddSong("a.mid", kDefaultTickRate, {{0, Msg(1)}, {96, Msg(2)}, {192, Msg(3)}, {288, {}}});
    if (c.m_nAtLook > 0) {
        rig.m_midi.SetFinishFor(1, EFakeFinish::Unplug, c.m_nAtLook);
        rig.m_midi.SetUnplugTaken(c.m_nTaken);
    }
    ASSERT_TRUE(rig.Start());
    StepUntil(rig, [&] { return rig.m_midi.GetSent().size() == 1; }); // the first message goes out
    ASSERT_EQ(rig.m_midi.GetSent().size(), 1u);
    if (c.m_nAtLook > 0) {
        StepUntil(rig, [&] { return rig.m_midi.GetQueued().size() == 2; }); // the second one is queued
        ASSERT_EQ(rig.m_midi.GetQueued().size(), 2u);
    } else {
        rig.m_midi.Unplug();
    }
    EXPECT_LE(StepUntilFinished(rig), 5);
    ASSERT_TRUE(rig.m_sender.IsFinished());
    rig.m_sender.Poll();

    const CSendOutcome& outcome = rig.m_sender.GetOutcome();
    EXPECT_EQ(outcome.m_result, ESendResult::Error);
    EXPECT_EQ(outcome.m_strReason, kMidiDisconnectedText);
    EXPECT_EQ(outcome.m_strFileName, "a.mid");
    EXPECT_EQ(outcome.m_nMessage, 1u);
    EXPECT_EQ(outcome.m_nSent, 1u);
    EXPECT_EQ(outcome.m_nBytesOut, c.m_nTaken);
    EXPECT_EQ(outcome.m_bBytesOutAtLeast, c.m_bAtLeast);
    EXPECT_EQ(outcome.m_bLeftOpen, c.m_bAtLeast);
    EXPECT_LE(rig.m_midi.GetQueued().size(), 2u); // the third message was never tried
    const std::string text = OutcomeMessage(outcome);
    EXPECT_NE(text.find("Stopped at a.mid, message 2 (7 bytes): the device was disconnected. " +
                        std::string(c.m_szDetail)),
              std::string::npos)
        << text;
    EXPECT_FALSE(rig.m_midi.IsOpen());

    // Plugged in again: the same name opens, and the run from the start goes through.
    const size_t before = rig.m_midi.GetSent().size();
    ASSERT_TRUE(rig.Start());
    StepUntilFinished(rig);
    ASSERT_TRUE(rig.m_sender.IsFinished());
    rig.m_sender.Poll();
    EXPECT_EQ(rig.m_sender.GetOutcome().m_result, ESendResult::Complete);
    EXPECT_EQ(rig.m_midi.GetSent().size(), before + 3);
}

INSTANTIATE_TEST_SUITE_P(Cases, SenderUnplug, ::testing::ValuesIn(kUnplugCases),
                         [](const auto& row) { return std::string(row.param.m_szLabel); });

// A device that goes away once it has taken the last message whole leaves a complete run: what
// it took before it went is on the wire.
TEST(SenderUnplug, AfterTheLastMessageTheRunIsComplete)
{
    CEngineRig rig(true);
    rig.AddSong("a.mid", kDefaultTickRate, {{0, Msg(1)}, {96, Msg(2)}, {192, {}}});
    ASSERT_TRUE(rig.Start());
    StepUntil(rig, [&] { return rig.m_midi.GetSent().size() == 2; });
    ASSERT_EQ(rig.m_midi.GetSent().size(), 2u);
    rig.m_midi.Unplug();
    StepUntilFinished(rig);
    ASSERT_TRUE(rig.m_sender.IsFinished());
    rig.m_sender.Poll();
    EXPECT_EQ(rig.m_sender.GetOutcome().m_result, ESendResult::Complete);
    EXPECT_EQ(rig.m_sender.GetOutcome().m_nSent, 2u);
}

// A SysEx stored as packets whose device goes away between two packets: the message is named,
// with the packets that went whole counted, and it stays without its F7.
TEST(SenderUnplug, BetweenPacketsTheOpenMessageIsNamedWithThePacketsThatWent)
{
    CEngineRig rig(true);
    rig.AddSong("a.mid", kDefaultTickRate,
                {{0, {0xF0, 0x7D, 0x01, 0x02}, true}, {96, {0x03, 0x04, 0xF7}}, {192, {}}});
    ASSERT_TRUE(rig.Start());
    StepUntil(rig, [&] { return rig.m_midi.GetSent().size() == 1; });
    ASSERT_EQ(rig.m_midi.GetSent().size(), 1u);
    rig.m_midi.Unplug();
    EXPECT_LE(StepUntilFinished(rig), 5);
    ASSERT_TRUE(rig.m_sender.IsFinished());
    rig.m_sender.Poll();
    const CSendOutcome& outcome = rig.m_sender.GetOutcome();
    EXPECT_EQ(outcome.m_result, ESendResult::Error);
    EXPECT_EQ(outcome.m_strReason, kMidiDisconnectedText);
    EXPECT_EQ(outcome.m_nMessage, 0u);
    EXPECT_EQ(outcome.m_nLength, 7u);
    EXPECT_EQ(outcome.m_nBytesOut, 4u);
    EXPECT_TRUE(outcome.m_bLeftOpen);
}

} // namespace
