// Ten thousand runs on the real clock and the fake device, cycling through every way a run can
// end: cancelled, completed, stopped, cut short by a new scan, failed by the device. None may
// hang, leave a worker, an open port or a progress window behind, or lose or double a message
// box. Leaks are the ASan build's to find (scripts/sanitize.sh address).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FaultRig.h"
#include "platform/RealSystem.h"
#include "support/PollUntil.h"
#include "support/SmfBuilder.h"

namespace {

constexpr int kCycles = 10000;

enum class ECycle
{
    Cancel,        // scan a slow folder, send, Cancel in the progress window, poll
    Complete,      // scan a quick folder, send, poll once the worker has finished
    Stop,          // send and stop at once (the main window closing)
    ScanDuringRun, // send and scan again while the run is under way
    DeviceFails,   // send, the device refuses the first message, poll
};

CBytes Song(uint32_t secondDelta)
{
    CSmfBuilder smf(96, 0);
    smf.Track().SysEx(0, {0x7D, 0x01, 0x00, 0xF7}).SysEx(secondDelta, {0x7D, 0x02, 0x00, 0xF7}).EndOfTrack(0);
    return smf.Build();
}

TEST(HeavyCycles, StartCancelStopAndScanTenThousandTimesLeaveNothingBehindAndShowEveryMessageOnce)
{
    CRealSystem time;
    CFaultRig rig(time);
    CFixtureDir quick; // both messages at tick 0: done at the first clock steps
    (void)quick.Write("quick.mid", Song(0));
    CFixtureDir slow; // the second message two minutes on: never reached in a cycle
    (void)slow.Write("slow.mid", Song(96 * 240));

    std::vector<std::string> expected;
    int failures = 0;
    for (int i = 0; i < kCycles && failures < 5; ++i) {
        const auto cycle = static_cast<ECycle>(i % 5);
        switch (cycle) {
        case ECycle::Cancel:
            ASSERT_EQ(rig.m_list.LoadFolder(slow.GetPath()), 1);
            ASSERT_TRUE(rig.Start());
            rig.m_dlg.PressCancel();
            // A cancel that finds the first message on its way lets it finish: a later poll
            // then ends the run.
            ASSERT_TRUE(PollUntil(10000,
                                  [&rig] {
                                      rig.m_sender.Poll();
                                      return !rig.m_sender.IsRunning();
                                  }))
                << "cycle " << i;
            expected.push_back("Send SMF / Cancelled");
            break;
        case ECycle::Complete:
            ASSERT_EQ(rig.m_list.LoadFolder(quick.GetPath()), 1);
            ASSERT_TRUE(rig.Start());
            ASSERT_TRUE(rig.WaitFinished()) << "cycle " << i;
            rig.m_sender.Poll();
            expected.push_back("Send SMF / Complete");
            break;
        case ECycle::Stop:
            ASSERT_TRUE(rig.Start());
            rig.m_sender.Stop();
            rig.m_sender.Poll();
            break;
        case ECycle::ScanDuringRun:
            ASSERT_TRUE(rig.Start());
            ASSERT_EQ(rig.m_list.LoadFolder(slow.GetPath()), 1);
            rig.m_sender.Poll();
            break;
        case ECycle::DeviceFails:
            rig.m_midi.SetFinishFor(rig.m_midi.GetQueued().size(), EFakeFinish::FailLongMsg);
            ASSERT_TRUE(rig.Start());
            ASSERT_TRUE(rig.WaitFinished()) << "cycle " << i;
            rig.m_sender.Poll();
            expected.push_back("Send SMF / Error!!!");
            break;
        }
        // A wake-up that arrives after the run is over finds nothing to show.
        rig.m_sender.FlushDisplay();
        const CRunEnd end = rig.GetRunEnd();
        if (end != CRunEnd{}) {
            ++failures;
            ADD_FAILURE() << "cycle " << i << " ended as " << testing::PrintToString(end);
        }
    }
    EXPECT_EQ(rig.Messages(), expected);
    EXPECT_EQ(rig.m_system.GetStarted(), kCycles);
    EXPECT_EQ(rig.m_midi.GetOpenCount(), kCycles);
    EXPECT_EQ(rig.m_log.Lines("Open").size(), static_cast<size_t>(kCycles));
    EXPECT_EQ(rig.m_log.Lines("Destroy").size(), static_cast<size_t>(kCycles));
    // Every message box came after its run's progress window had closed.
    const std::vector<std::string> lines = rig.m_log.Lines();
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].rfind("Message ", 0) == 0) {
            ASSERT_GT(i, 0u);
            ASSERT_EQ(lines[i - 1], "Destroy") << "line " << i;
        }
    }
}

} // namespace
