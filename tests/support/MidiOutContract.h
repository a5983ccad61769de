#pragma once
// The rules every MIDI output device keeps (platform/MidiOutApi.h), as typed tests that any
// backend instantiates with a small output struct of its own:
//
//   struct COutput
//   {
//       static constexpr const char* kName;        // the backend, as test names show it
//       static constexpr bool kCarriesPackets;     // what CarriesPackets must say
//       // Opens a device. held: it keeps every message it is given (until a reset, or a cut
//       // where it can cut), so the rules about queued headers can be seen.
//       ::testing::AssertionResult Open(bool held, std::unique_ptr<IMidiOutDevice>& device);
//       void Pass();   // lets a step of the device's time go by (a virtual clock's); may do nothing
//   };
//
// MidiOutContract holds for every backend; MidiOutHeldContract for those that can keep a
// message queued (one that takes every message at once never has a queued header to refuse).
// Include this header in one source file per test program, which instantiates both.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/MidiOutApi.h"
#include "support/PollUntil.h"

template <typename TOutput> class MidiOutContractBase : public ::testing::Test
{
  protected:
    static constexpr uint32_t kDoneBoundMs = 10000;

    void TearDown() override
    {
        // A test that stopped early may leave a header queued: the device lets go of it before
        // it goes, so it never writes to a header after the test.
        if (m_device != nullptr) {
            (void)m_device->Reset();
            m_device.reset();
        }
    }

    // Closes the device, which must succeed, and lets it go.
    void ExpectClose()
    {
        EXPECT_EQ(m_device->Close(), kMidiOk);
        m_device.reset();
    }

    [[nodiscard]] ::testing::AssertionResult Open(bool held) { return m_output.Open(held, m_device); }

    // Header i over a SysEx message of `size` bytes (at least 2), prepared.
    CMidiHdr& Prepared(size_t i, size_t size)
    {
        std::vector<uint8_t>& bytes = m_bytes.at(i);
        bytes.assign(size, static_cast<uint8_t>(0x10 + i));
        bytes.front() = 0xF0;
        bytes.back() = 0xF7;
        CMidiHdr& hdr = m_hdrs.at(i);
        hdr.lpData = bytes.data();
        hdr.dwBufferLength = static_cast<uint32_t>(bytes.size());
        hdr.dwFlags.store(0);
        EXPECT_EQ(m_device->PrepareHeader(hdr), kMidiOk);
        EXPECT_NE(hdr.dwFlags.load() & kMhdrPrepared, 0u);
        return hdr;
    }

    // Looks at the header until the device marks it done (bounded).
    [[nodiscard]] bool WaitDone(CMidiHdr& hdr)
    {
        return PollUntil(kDoneBoundMs, [&] {
            m_output.Pass();
            return m_device->Poll(hdr);
        });
    }

    static bool IsDone(const CMidiHdr& hdr) { return (hdr.dwFlags.load() & kMhdrDone) != 0; }
    static bool IsPrepared(const CMidiHdr& hdr) { return (hdr.dwFlags.load() & kMhdrPrepared) != 0; }

    TOutput m_output;
    std::array<std::vector<uint8_t>, 3> m_bytes;
    std::array<CMidiHdr, 3> m_hdrs;
    std::unique_ptr<IMidiOutDevice> m_device;
};

template <typename TOutput> class MidiOutContract : public MidiOutContractBase<TOutput>
{
};
template <typename TOutput> class MidiOutHeldContract : public MidiOutContractBase<TOutput>
{
};

// Test names show the backend's name.
struct CMidiOutputName
{
    template <typename TOutput> static std::string GetName(int) { return TOutput::kName; }
};

TYPED_TEST_SUITE_P(MidiOutContract);

// One header carries message after message, as the port uses it: each is taken, looked at until
// done, and given back; the progress count never goes back; the device then closes cleanly.
TYPED_TEST_P(MidiOutContract, EachMessageIsDoneAfterLooksAndItsHeaderServesTheNext)
{
    ASSERT_TRUE(this->Open(false));
    uint64_t progress = this->m_device->GetProgress();
    for (const size_t size : {6u, 300u, 5u}) {
        CMidiHdr& hdr = this->Prepared(0, size);
        ASSERT_EQ(this->m_device->LongMsg(hdr), kMidiOk) << size << " bytes";
        ASSERT_TRUE(this->WaitDone(hdr)) << size << " bytes";
        EXPECT_TRUE(this->IsDone(hdr));
        EXPECT_EQ(this->m_device->Cut(hdr), 0u) << "a header the device is done with has nothing to cut";
        EXPECT_EQ(this->m_device->UnprepareHeader(hdr), kMidiOk);
        EXPECT_FALSE(this->IsPrepared(hdr));
        EXPECT_GE(this->m_device->GetProgress(), progress);
        progress = this->m_device->GetProgress();
    }
    this->ExpectClose();
}

TYPED_TEST_P(MidiOutContract, AnUnpreparedHeaderIsRefusedAndTheDeviceGoesOn)
{
    ASSERT_TRUE(this->Open(false));
    CMidiHdr& hdr = this->Prepared(0, 6);
    ASSERT_EQ(this->m_device->UnprepareHeader(hdr), kMidiOk);
    EXPECT_EQ(this->m_device->LongMsg(hdr), kMidiErrUnprepared);
    EXPECT_FALSE(this->IsDone(hdr));

    CMidiHdr& next = this->Prepared(1, 6);
    ASSERT_EQ(this->m_device->LongMsg(next), kMidiOk);
    EXPECT_TRUE(this->WaitDone(next));
    EXPECT_EQ(this->m_device->UnprepareHeader(next), kMidiOk);
    this->ExpectClose();
}

// The sender checks every message against the size limit before a run and relies on a packet
// path staying one: a message as large as the limit goes whole, one byte more is refused at
// once without being queued, and what the device says does not change with use.
TYPED_TEST_P(MidiOutContract, TheSizeLimitHoldsBothWaysAndThePacketAnswerStays)
{
    ASSERT_TRUE(this->Open(false));
    const uint32_t limit = this->m_device->GetMaxMessageSize();
    ASSERT_GT(limit, 0u);
    EXPECT_EQ(this->m_device->CarriesPackets(), TypeParam::kCarriesPackets);

    // Devices without a limit of their own get a message as large as a big bank dump.
    CMidiHdr& largest = this->Prepared(0, std::min<uint32_t>(limit, 65536));
    ASSERT_EQ(this->m_device->LongMsg(largest), kMidiOk);
    EXPECT_TRUE(this->WaitDone(largest));
    EXPECT_EQ(this->m_device->UnprepareHeader(largest), kMidiOk);

    if (limit != UINT32_MAX) {
        CMidiHdr& tooLarge = this->Prepared(1, size_t{limit} + 1);
        EXPECT_EQ(this->m_device->LongMsg(tooLarge), kMidiErrTooLarge);
        EXPECT_FALSE(this->IsDone(tooLarge));
        EXPECT_EQ(this->m_device->UnprepareHeader(tooLarge), kMidiOk) << "a refused header is not queued";
    }
    CMidiHdr& after = this->Prepared(2, 6);
    ASSERT_EQ(this->m_device->LongMsg(after), kMidiOk);
    EXPECT_TRUE(this->WaitDone(after));
    EXPECT_EQ(this->m_device->UnprepareHeader(after), kMidiOk);
    EXPECT_EQ(this->m_device->GetMaxMessageSize(), limit);
    EXPECT_EQ(this->m_device->CarriesPackets(), TypeParam::kCarriesPackets);
    this->ExpectClose();
}

REGISTER_TYPED_TEST_SUITE_P(MidiOutContract, EachMessageIsDoneAfterLooksAndItsHeaderServesTheNext,
                            AnUnpreparedHeaderIsRefusedAndTheDeviceGoesOn,
                            TheSizeLimitHoldsBothWaysAndThePacketAnswerStays);

TYPED_TEST_SUITE_P(MidiOutHeldContract);

// The owner may free a buffer only once the device is done with it, and a device must not go
// while it still reads one: both are refused while the header is queued, and allowed once a
// reset has given it back.
TYPED_TEST_P(MidiOutHeldContract, UnprepareAndCloseAreRefusedWhileAMessageIsQueued)
{
    ASSERT_TRUE(this->Open(true));
    CMidiHdr& hdr = this->Prepared(0, 16);
    ASSERT_EQ(this->m_device->LongMsg(hdr), kMidiOk);
    this->m_output.Pass();
    ASSERT_FALSE(this->m_device->Poll(hdr)) << "the device was to keep the message";
    EXPECT_EQ(this->m_device->UnprepareHeader(hdr), kMidiErrStillPlaying);
    EXPECT_TRUE(this->IsPrepared(hdr));
    EXPECT_EQ(this->m_device->Close(), kMidiErrStillPlaying);

    EXPECT_EQ(this->m_device->Reset(), kMidiOk);
    EXPECT_TRUE(this->IsDone(hdr));
    EXPECT_EQ(this->m_device->UnprepareHeader(hdr), kMidiOk);
    this->ExpectClose();
}

// A device may take one message at a time (then it refuses the next while one is queued) or
// several; a reset gives back every one it took, marked done, and it takes messages again.
TYPED_TEST_P(MidiOutHeldContract, AResetGivesBackEveryQueuedHeaderMarkedDone)
{
    ASSERT_TRUE(this->Open(true));
    std::vector<CMidiHdr*> taken;
    for (size_t i = 0; i < 3; ++i) {
        CMidiHdr& hdr = this->Prepared(i, 8 + i);
        const int result = this->m_device->LongMsg(hdr);
        if (result == kMidiOk) {
            taken.push_back(&hdr);
        } else {
            EXPECT_EQ(result, kMidiErrStillPlaying) << "message " << i;
            EXPECT_GT(i, 0u) << "the first message must be taken";
            EXPECT_EQ(this->m_device->UnprepareHeader(hdr), kMidiOk) << "a refused header is not queued";
        }
    }
    ASSERT_FALSE(taken.empty());
    this->m_output.Pass();
    ASSERT_FALSE(this->m_device->Poll(*taken.front())) << "the device was to keep the message";

    EXPECT_EQ(this->m_device->Reset(), kMidiOk);
    for (CMidiHdr* hdr : taken) {
        EXPECT_TRUE(this->IsDone(*hdr));
        EXPECT_TRUE(this->m_device->Poll(*hdr));
        EXPECT_EQ(this->m_device->UnprepareHeader(*hdr), kMidiOk);
    }

    CMidiHdr& again = this->Prepared(0, 6);
    EXPECT_EQ(this->m_device->LongMsg(again), kMidiOk);
    EXPECT_EQ(this->m_device->Reset(), kMidiOk);
    EXPECT_TRUE(this->IsDone(again));
    EXPECT_EQ(this->m_device->UnprepareHeader(again), kMidiOk);
    this->ExpectClose();
}

// A second Ctrl-C cuts the message in flight: the device gives the header back at once with the
// count of bytes that went out, or, where it cannot cut, says none went out and lets go of the
// header at the reset that follows.
TYPED_TEST_P(MidiOutHeldContract, ACutQueuedMessageGivesItsHeaderBack)
{
    ASSERT_TRUE(this->Open(true));
    CMidiHdr& hdr = this->Prepared(0, 16);
    ASSERT_EQ(this->m_device->LongMsg(hdr), kMidiOk);
    this->m_output.Pass();
    ASSERT_FALSE(this->m_device->Poll(hdr)) << "the device was to keep the message";
    const uint32_t out = this->m_device->Cut(hdr);
    EXPECT_LE(out, hdr.dwBufferLength);
    if (!this->IsDone(hdr)) {
        EXPECT_EQ(out, 0u) << "a device that keeps the header has cut nothing";
        EXPECT_EQ(this->m_device->Reset(), kMidiOk);
    }
    EXPECT_TRUE(this->IsDone(hdr));
    EXPECT_EQ(this->m_device->UnprepareHeader(hdr), kMidiOk);
    this->ExpectClose();
}

REGISTER_TYPED_TEST_SUITE_P(MidiOutHeldContract, UnprepareAndCloseAreRefusedWhileAMessageIsQueued,
                            AResetGivesBackEveryQueuedHeaderMarkedDone, ACutQueuedMessageGivesItsHeaderBack);
