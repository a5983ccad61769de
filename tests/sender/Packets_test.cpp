// A SysEx stored as packets: each packet goes out at its own time on an output that takes
// packets, the whole message at the last packet's time on one that only carries whole
// messages; it counts as one message, a cancel waits for its end, and a message cut between
// packets is closed on the wire with F7.

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "smf/TempoToTickRate.h"
#include "support/EngineRig.h"

namespace {
using CTimes = std::vector<std::pair<uint32_t, std::vector<uint8_t>>>;
using CBytesList = std::vector<std::vector<uint8_t>>;

const std::vector<uint8_t> kHead = {0xF0, 0x43, 0x00, 0x09};
const std::vector<uint8_t> kMiddle = {0x01, 0x02, 0x03};
const std::vector<uint8_t> kTail = {0x04, 0xF7};
const std::vector<uint8_t> kWhole = {0xF0, 0x43, 0x00, 0x09, 0x01, 0x02, 0x03, 0x04, 0xF7};
const std::vector<uint8_t> kAfter = {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7};
const std::vector<uint8_t> kF7 = {0xF7};

// At 120 beats per minute, 96 ticks are 500 ms.
void AddPacketSong(CEngineRig& rig)
{
    rig.AddSong("dump.mid", kDefaultTickRate,
                {{0, kHead, true}, {96, kMiddle, true}, {192, kTail}, {288, kAfter}, {384, {}}});
}

CBytesList BytesOf(const CTimes& times)
{
    CBytesList bytes;
    for (const auto& [ms, b] : times) {
        bytes.push_back(b);
    }
    return bytes;
}

// Steps until the worker is done and polls; a run the poll already stopped needs no steps.
void RunToEnd(CEngineRig& rig)
{
    for (int step = 0; step < 1000 && rig.m_sender.IsRunning() && !rig.m_sender.IsFinished(); ++step) {
        ASSERT_TRUE(rig.Step(10));
    }
    rig.m_sender.Poll();
    ASSERT_FALSE(rig.m_sender.IsRunning());
}
} // namespace

TEST(SenderPackets, EachPacketGoesAtItsOwnTimeAndTheMessageCountsOnce)
{
    CEngineRig rig;
    AddPacketSong(rig);
    ASSERT_TRUE(rig.Start(false));
    ASSERT_TRUE(rig.WaitFinished());
    EXPECT_EQ(rig.SentTimes(), (CTimes{{10, kHead}, {510, kMiddle}, {1010, kTail}, {1510, kAfter}}));
    rig.m_sender.Poll();
    const CSendOutcome& outcome = rig.m_sender.GetOutcome();
    EXPECT_EQ(outcome.m_result, ESendResult::Complete);
    EXPECT_EQ(outcome.m_nSent, 2u);
    EXPECT_EQ(outcome.m_nBytesSent, kWhole.size() + kAfter.size());
}

TEST(SenderPackets, AnOutputOfWholeMessagesGetsThemJoinedWhenTheLastPacketIsDue)
{
    CEngineRig rig;
    rig.m_midi.SetCarriesPackets(false);
    AddPacketSong(rig);
    ASSERT_TRUE(rig.Start(false));
    ASSERT_TRUE(rig.WaitFinished());
    EXPECT_EQ(rig.SentTimes(), (CTimes{{1010, kWhole}, {1510, kAfter}}));
    rig.m_sender.Poll();
    EXPECT_EQ(rig.m_sender.GetOutcome().m_result, ESendResult::Complete);
    EXPECT_EQ(rig.m_sender.GetOutcome().m_nSent, 2u);
}

// Its size limit counts the joined message: three packets that fit one by one do not fit whole.
TEST(SenderPackets, TheSizeCheckOfAnOutputOfWholeMessagesCountsThePacketsTogether)
{
    for (const bool carries : {true, false}) {
        CEngineRig rig;
        rig.m_midi.SetCarriesPackets(carries);
        rig.m_midi.SetMaxMessageSize(6);
        rig.AddSong("dump.mid", kDefaultTickRate,
                    {{0, kHead, true}, {96, kMiddle, true}, {192, kTail}, {288, {}}});
        EXPECT_EQ(rig.Start(false), carries);
        if (!carries) {
            EXPECT_EQ(rig.m_sender.GetOutcome().m_strFileName, "dump.mid");
            EXPECT_EQ(rig.m_sender.GetOutcome().m_nMessage, 0u);
            EXPECT_EQ(rig.m_midi.GetQueued().size(), 0u);
        } else {
            ASSERT_TRUE(rig.WaitFinished());
        }
    }
}

// A cancel while packets of a message are on the wire lets the message end, at its own times;
// on an output of whole messages nothing of it has gone yet, so it stops at once.
TEST(SenderPackets, ACancelBetweenPacketsWaitsForTheMessagesEndUnlessNothingOfItWent)
{
    for (const bool carries : {true, false}) {
        SCOPED_TRACE(carries ? "packets" : "whole messages");
        CEngineRig rig(true);
        rig.m_midi.SetCarriesPackets(carries);
        AddPacketSong(rig);
        ASSERT_TRUE(rig.Start());
        ASSERT_TRUE(rig.Step(10)); // the first packet
        ASSERT_TRUE(rig.Step(200));
        rig.m_dlg.PressCancel();
        rig.m_sender.Poll();
        RunToEnd(rig);
        const CSendOutcome& outcome = rig.m_sender.GetOutcome();
        EXPECT_EQ(outcome.m_result, ESendResult::Cancelled);
        EXPECT_TRUE(outcome.m_strFileName.empty()) << outcome.m_strReason;
        if (carries) {
            EXPECT_EQ(BytesOf(rig.SentTimes()), (CBytesList{kHead, kMiddle, kTail}));
            EXPECT_EQ(outcome.m_nSent, 1u);
            EXPECT_EQ(outcome.m_strLastFile, "dump.mid");
        } else {
            EXPECT_EQ(rig.m_midi.GetQueued().size(), 0u);
            EXPECT_EQ(outcome.m_nSent, 0u);
        }
    }
}

// A packet that fails before any of its bytes went out leaves the message open on the wire: the
// sender closes it with a lone F7 and names the whole message.
TEST(SenderPackets, APacketRefusedAfterEarlierOnesWentIsClosedWithF7)
{
    CEngineRig rig;
    rig.m_midi.SetFinishFor(1, EFakeFinish::FailLongMsg);
    AddPacketSong(rig);
    ASSERT_TRUE(rig.Start(false));
    ASSERT_TRUE(rig.WaitFinished());
    rig.m_sender.Poll();
    EXPECT_EQ(BytesOf(rig.SentTimes()), (CBytesList{kHead, kF7}));
    const CSendOutcome& outcome = rig.m_sender.GetOutcome();
    EXPECT_EQ(outcome.m_result, ESendResult::Error);
    EXPECT_EQ(outcome.m_strFileName, "dump.mid");
    EXPECT_EQ(outcome.m_nMessage, 0u);
    EXPECT_EQ(outcome.m_nLength, kWhole.size());
    EXPECT_EQ(outcome.m_nBytesOut, kHead.size());
    EXPECT_FALSE(outcome.m_bLeftOpen);
    EXPECT_EQ(outcome.m_nSent, 0u);
}

// A stop between two packets (the window closed, a second Ctrl-C) sends no later packet and
// still closes the message on the wire.
TEST(SenderPackets, AStopBetweenPacketsClosesTheOpenMessageWithF7)
{
    CEngineRig rig(true);
    AddPacketSong(rig);
    ASSERT_TRUE(rig.Start());
    ASSERT_TRUE(rig.Step(10));
    ASSERT_TRUE(rig.Step(500)); // the second packet
    rig.m_sender.Stop();
    EXPECT_EQ(BytesOf(rig.SentTimes()), (CBytesList{kHead, kMiddle, kF7}));
    const CSendOutcome& outcome = rig.m_sender.GetOutcome();
    EXPECT_EQ(outcome.m_result, ESendResult::Cancelled);
    EXPECT_EQ(outcome.m_strFileName, "dump.mid");
    EXPECT_EQ(outcome.m_strReason, "stopped at once");
    EXPECT_EQ(outcome.m_nLength, kWhole.size());
    EXPECT_EQ(outcome.m_nBytesOut, kHead.size() + kMiddle.size());
}

// An abort (a second Ctrl-C, SIGTERM after a first) between two packets does not wait for the
// next one, here 2^29 ticks (about 32 days) away: the next look ends the run, the open message
// is closed with F7 and named. On an output of whole messages nothing of it went, so nothing
// is closed.
TEST(SenderPackets, AnAbortBetweenPacketsEndsTheRunAtTheNextLook)
{
    for (const bool carries : {true, false}) {
        SCOPED_TRACE(carries ? "packets" : "whole messages");
        CEngineRig rig(true);
        rig.m_midi.SetCarriesPackets(carries);
        constexpr uint32_t kFar = 1u << 29;
        rig.AddSong("dump.mid", kDefaultTickRate, {{0, kHead, true}, {kFar, kTail}, {kFar, {}}});
        ASSERT_TRUE(rig.Start());
        ASSERT_TRUE(rig.Step(10)); // the first packet
        rig.m_sender.Abort();
        ASSERT_TRUE(rig.Step(10));
        ASSERT_TRUE(rig.m_sender.IsFinished());
        rig.m_sender.Poll();
        ASSERT_FALSE(rig.m_sender.IsRunning());
        const CSendOutcome& outcome = rig.m_sender.GetOutcome();
        EXPECT_EQ(outcome.m_result, ESendResult::Cancelled);
        EXPECT_EQ(outcome.m_nSent, 0u);
        if (carries) {
            EXPECT_EQ(BytesOf(rig.SentTimes()), (CBytesList{kHead, kF7}));
            EXPECT_EQ(outcome.m_strFileName, "dump.mid");
            EXPECT_EQ(outcome.m_nMessage, 0u);
            EXPECT_EQ(outcome.m_strReason, "stopped at once");
            EXPECT_EQ(outcome.m_nLength, kHead.size() + kTail.size());
            EXPECT_EQ(outcome.m_nBytesOut, kHead.size());
            EXPECT_FALSE(outcome.m_bLeftOpen);
        } else {
            EXPECT_EQ(rig.m_midi.GetQueued().size(), 0u);
            EXPECT_TRUE(outcome.m_strFileName.empty());
        }
    }
}
