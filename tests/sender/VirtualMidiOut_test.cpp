// The dry run's output, as the port drives it.

#include "platform/VirtualMidiOut.h"

#include <gtest/gtest.h>

#include "platform/VirtualSystem.h"
#include "sender/MidiOutPort.h"

namespace {

// Drives the dry run's output through the real port, so the test covers the whole path from
// SendLong to the callback. The sleep count and the clock at the end prove that the port found
// each message done the first time it looked.
TEST(VirtualMidiOut, OneDeviceTakesEveryMessageWholeBeforeTheFirstLook)
{
    std::vector<std::vector<uint8_t>> seen;
    // Copies the bytes of each call into its own vector, so a message split over two calls would
    // show as an extra entry in seen.
    CVirtualMidiOut midi(
        [&](const uint8_t* bytes, uint32_t length) { seen.emplace_back(bytes, bytes + length); });
    std::string name;
    ASSERT_EQ(midi.GetDevName(0, name), kMidiOk);
    EXPECT_EQ(name, CVirtualMidiOut::kDeviceName);
    EXPECT_EQ(midi.GetDevName(1, name), kMidiErrBadDevice);
    EXPECT_EQ(midi.GetNumDevs(), 1u);

    CVirtualSystem system;
    CMidiOutPort port(midi, system);
    ASSERT_TRUE(port.FindDevice(CVirtualMidiOut::kDeviceName));
    ASSERT_TRUE(port.Open());
    // A message of 5000 bytes beside one of 5 shows that the size makes no difference to how a
    // message is passed on.
    std::vector<uint8_t> big(5000, 0x11);
    big.front() = 0xF0;
    big.back() = 0xF7;
    const std::vector<std::vector<uint8_t>> messages = {{0xF0, 0x41, 0x10, 0x42, 0xF7}, big};
    for (const auto& message : messages) {
        EXPECT_TRUE(port.SendLong(message.data(), static_cast<uint32_t>(message.size())));
    }
    port.Close();
    EXPECT_EQ(seen, messages);
    // Had the port waited for a message even once, virtual time or the sleep count would have left
    // 0.
    EXPECT_EQ(system.GetSleepCount(), 0u);
    EXPECT_EQ(system.NowMs(), 0u);
    EXPECT_EQ(port.GetOutstandingCount(), 0u);
}

} // namespace
