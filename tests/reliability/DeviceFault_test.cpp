// A device that fails in the middle of a run: the run ends with "Error", nothing after the
// failing message is handed to the device, the worker is joined, the port closed, and a header
// the device still holds is kept until the device lets go of it or is reset.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FaultRig.h"
#include "platform/VirtualSystem.h"

namespace {

using CMessages = std::vector<std::vector<uint8_t>>;

constexpr uint32_t kSongs = 3;
constexpr uint32_t kPerSong = 30;

struct CDeviceFault
{
    const char* m_name;
    size_t m_nFailing; // the message that fails, counted from 0 over the run
    EFakeFinish m_finish;
};

void PrintTo(const CDeviceFault& fault, std::ostream* os)
{
    *os << fault.m_name;
}

class DeviceFaultTest : public testing::TestWithParam<CDeviceFault>
{
  protected:
    void SetUp() override
    {
        for (uint32_t s = 0; s < kSongs; ++s) {
            m_rig.AddSong("song" + std::to_string(s) + ".mid", s * kPerSong, kPerSong, 3);
        }
    }

    CVirtualSystem m_time;
    CFaultRig m_rig{m_time};
};

TEST_P(DeviceFaultTest, TheRunEndsWithErrorAndNothingAfterTheFailingMessageIsSent)
{
    const CDeviceFault& c = GetParam();
    m_rig.m_midi.SetFinishFor(c.m_nFailing, c.m_finish);
    ASSERT_TRUE(m_rig.Start());
    ASSERT_TRUE(m_rig.WaitFinished());

    // Finished, not yet polled: a header the device never gave back is still held by the port.
    const size_t held = c.m_finish == EFakeFinish::Never ? 1 : 0;
    EXPECT_EQ(m_rig.m_sender.GetPort().GetOutstandingCount(), held);
    EXPECT_EQ(m_rig.m_midi.GetPendingCount(), held);

    m_rig.m_sender.Poll();
    EXPECT_EQ(m_rig.Messages(), std::vector<std::string>{"Send SMF / Error!!!"});
    EXPECT_EQ(m_rig.QueuedBytes(), m_rig.FirstMessages(c.m_nFailing + 1));
    EXPECT_EQ(m_rig.SentBytes(), m_rig.FirstMessages(c.m_nFailing));
    EXPECT_EQ(m_rig.GetRunEnd(), CRunEnd{});
    // Only a port that still held a header had to make the device give it back.
    EXPECT_EQ(m_rig.m_midi.GetResetCount(), static_cast<int>(held));
    EXPECT_TRUE(m_rig.m_log.Lines("Pos 100").empty());
    EXPECT_EQ(m_rig.m_log.Lines("Destroy").size(), 1u);
    // The progress window is gone before the message box shows.
    const std::vector<std::string> lines = m_rig.m_log.Lines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ((std::vector<std::string>(lines.end() - 2, lines.end())),
              (std::vector<std::string>{"Destroy", "Message Send SMF / Error!!!"}));
}

INSTANTIATE_TEST_SUITE_P(
    Faults, DeviceFaultTest,
    testing::Values(CDeviceFault{"PrepareRefusedMidSong", 37, EFakeFinish::FailPrepare},
                    CDeviceFault{"LongMessageRefusedMidSong", 37, EFakeFinish::FailLongMsg},
                    CDeviceFault{"NeverFinishedMidSong", 37, EFakeFinish::Never},
                    CDeviceFault{"RefusedAtTheFirstMessageOfASong", 2 * kPerSong, EFakeFinish::FailLongMsg},
                    CDeviceFault{"NeverFinishedAtTheFirstMessageOfASong", 2 * kPerSong, EFakeFinish::Never},
                    CDeviceFault{"NeverFinishedAtTheLastMessage", kSongs* kPerSong - 1, EFakeFinish::Never}),
    [](const testing::TestParamInfo<CDeviceFault>& param) { return param.param.m_name; });

TEST(DeviceFault, ADeviceThatFinishesAfterTheTimeOutReadsTheBufferThePortStillHolds)
{
    CVirtualSystem time;
    CFaultRig rig(time);
    rig.AddSong("a.mid", 0, 10, 3);
    // Not done within the port's 20 looks: the port gives up and must keep header and copy.
    rig.m_midi.SetFinishFor(4, EFakeFinish::Never);
    ASSERT_TRUE(rig.Start());
    ASSERT_TRUE(rig.WaitFinished());
    ASSERT_EQ(rig.m_sender.GetPort().GetOutstandingCount(), 1u);

    // The slow device gets to the message now: it reads the whole buffer (the sanitizers would
    // see a freed one) and marks the header done.
    rig.m_midi.FinishAll();
    EXPECT_EQ(rig.SentBytes(), rig.FirstMessages(5));

    rig.m_sender.Poll();
    // The time-out already failed the run: a late finish does not turn it into a success.
    EXPECT_EQ(rig.Messages(), std::vector<std::string>{"Send SMF / Error!!!"});
    EXPECT_EQ(rig.QueuedBytes(), rig.FirstMessages(5));
    EXPECT_EQ(rig.GetRunEnd(), CRunEnd{});
    // The device had let go, so no reset was needed to release the header.
    EXPECT_EQ(rig.m_midi.GetResetCount(), 0);
}

TEST(DeviceFault, ANewRunAfterATimedOutOneStartsCleanAndCompletes)
{
    CVirtualSystem time;
    CFaultRig rig(time);
    rig.AddSong("a.mid", 0, 10, 3);
    rig.m_midi.SetFinishFor(3, EFakeFinish::Never);
    ASSERT_TRUE(rig.Start());
    ASSERT_TRUE(rig.WaitFinished());
    rig.m_sender.Poll();
    ASSERT_EQ(rig.GetRunEnd(), CRunEnd{});

    // Messages 10 to 19 of the fake's life are the second run's; they all finish at once.
    ASSERT_TRUE(rig.Start());
    ASSERT_TRUE(rig.WaitFinished());
    rig.m_sender.Poll();
    EXPECT_EQ(rig.Messages(), (std::vector<std::string>{"Send SMF / Error!!!", "Send SMF / Complete"}));
    CMessages expected = rig.FirstMessages(3);
    const CMessages all = rig.FirstMessages(10);
    expected.insert(expected.end(), all.begin(), all.end());
    EXPECT_EQ(rig.SentBytes(), expected);
    EXPECT_EQ(rig.GetRunEnd(), CRunEnd{});
    EXPECT_EQ(rig.m_midi.GetResetCount(), 1);
}

} // namespace
