#include "sender/MidiOutPort.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <ostream>
#include <string>
#include <vector>

#include "platform/VirtualSystem.h"
#include "support/FakeMidiOut.h"

// Counts the allocations the current thread makes while counting is switched on, so a test can
// show that a call allocates nothing. Everything else passes straight through to malloc/free,
// which GCC cannot see through when it inlines a new/delete pair from a header.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
namespace
{
thread_local bool t_bCountAllocations = false;
thread_local int t_nAllocations = 0;

void* CountedAlloc(std::size_t size) noexcept
{
    if (t_bCountAllocations) {
        ++t_nAllocations;
    }
    return std::malloc(size == 0 ? 1 : size);
}
}   // namespace

void* operator new(std::size_t size)
{
    if (void* p = CountedAlloc(size)) {
        return p;
    }
    throw std::bad_alloc();
}
void* operator new[](std::size_t size)
{
    return ::operator new(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return CountedAlloc(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return CountedAlloc(size);
}
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete[](void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}

namespace
{
const std::vector<uint8_t> kSysEx = {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7};

// Everything the port did to the device and the clock, compared as a whole.
struct CTrace
{
    int m_nOpens, m_nCloses, m_nResets, m_nPrepares, m_nUnprepares, m_nLooks;
    uint64_t m_nSleeps;
    uint32_t m_nNowMs;
    size_t m_nOutstanding;
    size_t m_nPending;
    int m_nMisuse;
    bool operator==(const CTrace&) const = default;
};

void PrintTo(const CTrace& t, std::ostream* os)
{
    *os << "{opens " << t.m_nOpens << ", closes " << t.m_nCloses << ", resets " << t.m_nResets
        << ", prepares " << t.m_nPrepares << ", unprepares " << t.m_nUnprepares << ", looks " << t.m_nLooks
        << ", sleeps " << t.m_nSleeps << ", now " << t.m_nNowMs << " ms, outstanding " << t.m_nOutstanding
        << ", pending " << t.m_nPending << ", misuse " << t.m_nMisuse << "}";
}

class MidiOutPortTest : public ::testing::Test
{
protected:
    CTrace Trace()
    {
        return {m_fake.GetOpenCount(),    m_fake.GetCloseCount(),   m_fake.GetResetCount(),
                m_fake.GetPrepareCount(), m_fake.GetUnprepareCount(), m_fake.GetLookCount(),
                m_system.GetSleepCount(), m_system.NowMs(),          m_port.GetOutstandingCount(),
                m_fake.GetPendingCount(), m_fake.GetMisuseCount()};
    }

    void OpenDevice()
    {
        ASSERT_TRUE(m_port.FindDevice("Synth B"));
        ASSERT_TRUE(m_port.Open());
    }

    bool Send(const std::vector<uint8_t>& bytes) { return m_port.SendLong(bytes.data(), uint32_t(bytes.size())); }

    std::vector<std::vector<uint8_t>> SentBytes() const
    {
        std::vector<std::vector<uint8_t>> out;
        for (const CFakeSent& sent : m_fake.GetSent()) {
            out.push_back(sent.m_bytes);
        }
        return out;
    }

    CVirtualSystem m_system;
    CFakeMidiOut m_fake{{"Synth A", "Synth B"}, &m_system};
    CMidiOutPort m_port{m_fake, m_system};
};

// --- choosing a device ---

struct CFindCase
{
    const char* m_szLabel;
    std::vector<std::string> m_devices;
    std::string m_name;
    bool m_bFound;
    uint32_t m_nId;
    std::string m_strChosen;
    int m_nQueries;   // names asked of the platform: up to the match, or up to the first error
};

const std::string k31(31, 'x');
const CFindCase kFindCases[] = {
    {"ExactNameIsFound", {"USB MIDI Interface MIDI 1", "Synth"}, "Synth", true, 1, "Synth", 2},
    {"LetterCaseDiffers", {"USB MIDI Interface MIDI 1", "Synth"}, "synth", false, CMidiOutPort::kNoDevice, "", 3},
    {"TrailingBlank", {"Synth"}, "Synth ", false, CMidiOutPort::kNoDevice, "", 2},
    {"DevicePrefixIsNotEnough", {"Synth 1"}, "Synth", false, CMidiOutPort::kNoDevice, "", 2},
    {"LowerNumberedOfEqualNamesWins", {"Other", "Twin", "Twin"}, "Twin", true, 1, "Twin", 2},
    {"LongestPlatformNameMatchedInFull", {k31.substr(0, 30), k31}, k31, true, 1, k31, 2},
    {"NoDevicesAtAll", {}, "Synth", false, CMidiOutPort::kNoDevice, "", 1},
    {"EmptyNameAsksNothing", {"", "Synth"}, "", false, CMidiOutPort::kNoDevice, "", 0},
    // The name is a zero-terminated text: what follows a NUL is not part of it.
    {"NameEndsAtItsFirstNul", {"Synth", "Synth\x01"}, std::string("Synth\0junk", 10), true, 0, "Synth", 1},
    {"NameStartingWithNulIsEmpty", {"Synth"}, std::string("\0Synth", 6), false, CMidiOutPort::kNoDevice, "", 0},
};

class MidiOutPortFind : public ::testing::TestWithParam<CFindCase>
{
};

TEST_P(MidiOutPortFind, ChoosesTheDeviceWithExactlyThisName)
{
    const CFindCase& c = GetParam();
    CVirtualSystem system;
    CFakeMidiOut fake({"Chosen before"}, &system);
    CMidiOutPort port(fake, system);
    ASSERT_TRUE(port.FindDevice("Chosen before"));   // so that a miss must undo a choice
    fake.SetDevices(c.m_devices);
    const int queriesBefore = fake.GetNameQueries();

    EXPECT_EQ(port.FindDevice(c.m_name), c.m_bFound);
    EXPECT_EQ(port.GetDeviceId(), c.m_nId);
    EXPECT_EQ(port.GetDeviceName(), c.m_strChosen);
    EXPECT_EQ(fake.GetNameQueries() - queriesBefore, c.m_nQueries);
}

INSTANTIATE_TEST_SUITE_P(Cases, MidiOutPortFind, ::testing::ValuesIn(kFindCases),
                         [](const auto& row) { return std::string(row.param.m_szLabel); });

TEST_F(MidiOutPortTest, FailedFindForgetsTheChoiceButLeavesTheOpenPortOpen)
{
    OpenDevice();
    EXPECT_FALSE(m_port.FindDevice("Synth C"));
    EXPECT_EQ(m_port.GetDeviceId(), CMidiOutPort::kNoDevice);
    EXPECT_TRUE(m_port.IsOpen());
    EXPECT_TRUE(m_fake.IsOpen());

    // With no device chosen, Open fails and leaves the handle as it was.
    EXPECT_FALSE(m_port.Open());
    EXPECT_TRUE(m_port.IsOpen());
    EXPECT_TRUE(Send(kSysEx));
    EXPECT_EQ(Trace(), (CTrace{1, 0, 0, 1, 1, 1, 0, 0, 0, 0, 0}));
}

// --- opening and closing ---

TEST_F(MidiOutPortTest, OpenWithNoDeviceChosenFailsAndTouchesNothing)
{
    EXPECT_FALSE(m_port.Open());
    EXPECT_FALSE(m_port.IsOpen());
    EXPECT_EQ(Trace(), (CTrace{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST_F(MidiOutPortTest, OpenOpensTheChosenDeviceAndReopeningClosesFirst)
{
    OpenDevice();
    ASSERT_TRUE(Send(kSysEx));
    ASSERT_TRUE(m_port.Open());   // the fake refuses a second open while one is held
    ASSERT_TRUE(Send(kSysEx));
    EXPECT_EQ(m_fake.GetOpenCount(), 2);
    EXPECT_EQ(m_fake.GetCloseCount(), 1);
    for (const CFakeSent& sent : m_fake.GetSent()) {
        EXPECT_EQ(sent.m_nDevice, 1u);
    }
}

TEST_F(MidiOutPortTest, RefusedOpenLeavesThePortClosed)
{
    OpenDevice();
    m_fake.SetFailOpen(true);
    EXPECT_FALSE(m_port.Open());
    EXPECT_FALSE(m_port.IsOpen());
    EXPECT_FALSE(m_fake.IsOpen());
    EXPECT_FALSE(Send(kSysEx));
    EXPECT_EQ(m_port.GetDeviceId(), 1u);   // the choice stays; only the handle is gone
}

TEST_F(MidiOutPortTest, CloseIsHarmlessOnAClosedPortAndDestructionCloses)
{
    m_port.Close();
    EXPECT_EQ(m_fake.GetCloseCount(), 0);
    {
        CMidiOutPort port(m_fake, m_system);
        ASSERT_TRUE(port.FindDevice("Synth A"));
        ASSERT_TRUE(port.Open());
        port.Close();
        port.Close();
        EXPECT_EQ(m_fake.GetCloseCount(), 1);
        ASSERT_TRUE(port.Open());
    }
    EXPECT_EQ(m_fake.GetCloseCount(), 2);
    EXPECT_FALSE(m_fake.IsOpen());
}

// --- sending ---

TEST_F(MidiOutPortTest, SendOnAClosedPortFailsWithoutAllocatingOrCallingThePlatform)
{
    ASSERT_TRUE(m_port.FindDevice("Synth A"));
    const int queries = m_fake.GetNameQueries();
    t_nAllocations = 0;
    t_bCountAllocations = true;
    const bool sent = Send(kSysEx);
    t_bCountAllocations = false;
    EXPECT_FALSE(sent);
    EXPECT_EQ(t_nAllocations, 0);
    EXPECT_EQ(m_fake.GetNameQueries(), queries);
    EXPECT_EQ(Trace(), (CTrace{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST_F(MidiOutPortTest, AllocationCounterSeesTheCopyOfAnOpenSend)
{
    // Guards the test above: the counter does see the per-message header and copy.
    OpenDevice();
    t_nAllocations = 0;
    t_bCountAllocations = true;
    const bool sent = Send(kSysEx);
    t_bCountAllocations = false;
    EXPECT_TRUE(sent);
    EXPECT_GE(t_nAllocations, 2);
}

TEST_F(MidiOutPortTest, MessagesArriveWholeAndUnchangedOnePerLongMessage)
{
    OpenDevice();
    std::vector<uint8_t> big(30000);
    for (size_t i = 0; i < big.size(); ++i) {
        big[i] = uint8_t(i % 0x7F);
    }
    big.front() = 0xF0;
    big.back() = 0xF7;
    const std::vector<uint8_t> tiny = {0xF0, 0x7E, 0x7F, 0x09, 0x01};   // a song may store it without F7
    ASSERT_TRUE(Send(kSysEx));
    ASSERT_TRUE(Send(big));
    ASSERT_TRUE(Send(tiny));
    EXPECT_EQ(SentBytes(), (std::vector<std::vector<uint8_t>>{kSysEx, big, tiny}));
    EXPECT_EQ(Trace(), (CTrace{1, 0, 0, 3, 3, 3, 0, 0, 0, 0, 0}));
}

struct CLookCase
{
    int m_nDoneAtLook;   // the look at which the device reports done
    bool m_bSent;
    int m_nLooks;
    uint64_t m_nSleeps;
};

// The first look comes at once; every look that finds the message unfinished is followed by a
// 10 ms sleep; after the 20th such look the send gives up.
const CLookCase kLookCases[] = {
    {1, true, 1, 0},
    {2, true, 2, 1},
    {7, true, 7, 6},
    {20, true, 20, 19},
    {21, false, 20, 20},
};

class MidiOutPortLooks : public MidiOutPortTest, public ::testing::WithParamInterface<CLookCase>
{
};

TEST_P(MidiOutPortLooks, WaitsTwentyLooksTenMillisecondsApart)
{
    const CLookCase& c = GetParam();
    OpenDevice();
    m_fake.SetFinish(EFakeFinish::AfterLooks, c.m_nDoneAtLook);
    EXPECT_EQ(Send(kSysEx), c.m_bSent);
    const size_t held = c.m_bSent ? 0 : 1;
    EXPECT_EQ(Trace(), (CTrace{1, 0, 0, 1, c.m_bSent ? 1 : 0, c.m_nLooks, c.m_nSleeps,
                               uint32_t(c.m_nSleeps * 10), held, held, 0}));
}

INSTANTIATE_TEST_SUITE_P(Cases, MidiOutPortLooks, ::testing::ValuesIn(kLookCases),
                         [](const auto& row) { return "DoneAtLook" + std::to_string(row.param.m_nDoneAtLook); });

TEST_F(MidiOutPortTest, DeviceThatFinishesAtOnceCostsNoSleep)
{
    OpenDevice();
    ASSERT_TRUE(Send(kSysEx));
    EXPECT_EQ(m_system.GetSleepCount(), 0u);
    EXPECT_EQ(m_fake.GetLookCount(), 1);
}

TEST_F(MidiOutPortTest, TimedOutMessageKeepsItsHeaderAndCopyUntilTheDeviceLetsGo)
{
    OpenDevice();
    m_fake.SetFinish(EFakeFinish::Never);
    std::vector<uint8_t> caller = kSysEx;
    EXPECT_FALSE(m_port.SendLong(caller.data(), uint32_t(caller.size())));
    EXPECT_EQ(Trace(), (CTrace{1, 0, 0, 1, 0, 20, 20, 200, 1, 1, 0}));

    // The caller's bytes are its own again; the device still plays the port's copy.
    std::fill(caller.begin(), caller.end(), uint8_t(0));
    caller = {};
    m_fake.FinishAll();
    EXPECT_EQ(SentBytes(), (std::vector<std::vector<uint8_t>>{kSysEx}));
    EXPECT_EQ(m_port.GetOutstandingCount(), 1u);   // released at the port's next chance, not by the device

    // The next send releases what the device has given back.
    m_fake.SetFinish(EFakeFinish::AtOnce);
    ASSERT_TRUE(Send(kSysEx));
    EXPECT_EQ(Trace(), (CTrace{1, 0, 0, 2, 2, 21, 20, 200, 0, 0, 0}));
}

TEST_F(MidiOutPortTest, CloseResetsTheDeviceBeforeClosingWhenHeadersAreOutstanding)
{
    OpenDevice();
    m_fake.SetFinish(EFakeFinish::Never);
    EXPECT_FALSE(Send(kSysEx));
    EXPECT_FALSE(Send(kSysEx));   // still held by the device: the first header stays too
    EXPECT_EQ(m_port.GetOutstandingCount(), 2u);
    EXPECT_EQ(m_fake.GetUnprepareCount(), 0);

    m_port.Close();
    EXPECT_FALSE(m_port.IsOpen());
    EXPECT_EQ(Trace(), (CTrace{1, 1, 1, 2, 2, 40, 40, 400, 0, 0, 0}));
}

TEST_F(MidiOutPortTest, CloseNeedsNoResetOnceTheDeviceHasLetGo)
{
    OpenDevice();
    m_fake.SetFinish(EFakeFinish::Never);
    EXPECT_FALSE(Send(kSysEx));
    m_fake.FinishAll();
    m_port.Close();
    EXPECT_EQ(Trace(), (CTrace{1, 1, 0, 1, 1, 20, 20, 200, 0, 0, 0}));
}

TEST_F(MidiOutPortTest, DestroyingThePortWithOutstandingHeadersResetsAndCloses)
{
    {
        CMidiOutPort port(m_fake, m_system);
        ASSERT_TRUE(port.FindDevice("Synth A"));
        ASSERT_TRUE(port.Open());
        m_fake.SetFinish(EFakeFinish::Never);
        EXPECT_FALSE(port.SendLong(kSysEx.data(), uint32_t(kSysEx.size())));
    }
    EXPECT_EQ(m_fake.GetResetCount(), 1);
    EXPECT_EQ(m_fake.GetCloseCount(), 1);
    EXPECT_EQ(m_fake.GetMisuseCount(), 0);
    EXPECT_EQ(m_fake.GetPendingCount(), 0u);
}

TEST_F(MidiOutPortTest, RefusedPrepareOrLongMessageFailsAndHoldsNothing)
{
    OpenDevice();
    m_fake.SetFinishFor(0, EFakeFinish::FailPrepare);
    m_fake.SetFinishFor(1, EFakeFinish::FailLongMsg);
    EXPECT_FALSE(Send(kSysEx));
    EXPECT_FALSE(Send(kSysEx));
    // A refused long message is unprepared; a refused prepare needs no unprepare.
    EXPECT_EQ(Trace(), (CTrace{1, 0, 0, 2, 1, 0, 0, 0, 0, 0, 0}));
    EXPECT_TRUE(Send(kSysEx));   // the port carries on with the next message
    EXPECT_EQ(SentBytes(), (std::vector<std::vector<uint8_t>>{kSysEx}));
}

}   // namespace
