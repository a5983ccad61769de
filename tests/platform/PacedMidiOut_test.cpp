/*
 * Checks the text form of a pace by a round trip through Parse and Text, then takes one paced
 * device through open, prepare, send, cut, unprepare and close. The clock is virtual and moves by
 * the test's own Sleep, so progress can be checked to the exact byte.
 */
#include "platform/PacedMidiOut.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/VirtualSystem.h"

namespace {

TEST(Pace, ReadsBothFormsAndGivesTheSameTextBack)
{
    // A field that a form does not carry is expected as 0, so a raw row also checks that no period
    // or rate is set.
    struct CRow
    {
        const char* m_text;
        CPace::EKind m_kind;
        uint32_t m_bytesPerS;
        uint32_t m_frames;
        uint32_t m_rate;
    };
    const CRow rows[] = {
        {"raw:3125", CPace::EKind::Raw, 3125, 0, 0},
        {"raw:1", CPace::EKind::Raw, 1, 0, 0},
        {"raw:10000000", CPace::EKind::Raw, 10000000, 0, 0},
        {"jack:256@48000", CPace::EKind::Jack, 0, 256, 48000},
        {"jack:1@1000", CPace::EKind::Jack, 0, 1, 1000},
        {"jack:8192@384000", CPace::EKind::Jack, 0, 8192, 384000},
    };
    for (const CRow& row : rows) {
        CPace pace;
        std::string why;
        ASSERT_TRUE(CPace::Parse(row.m_text, pace, why)) << row.m_text << ": " << why;
        EXPECT_EQ(pace.m_kind, row.m_kind) << row.m_text;
        EXPECT_EQ(pace.m_nBytesPerS, row.m_bytesPerS) << row.m_text;
        EXPECT_EQ(pace.m_nPeriodFrames, row.m_frames) << row.m_text;
        EXPECT_EQ(pace.m_nRate, row.m_rate) << row.m_text;
        EXPECT_EQ(pace.Text(), row.m_text);
    }
}

// What the port's stall check and a second Ctrl-C rely on: progress counts the bytes gone so
// far, and a cut gives the header back with how many went out.
TEST(PacedMidiOut, RawProgressGrowsWithTimeAndACutSaysHowMuchWentOut)
{
    CVirtualSystem clock;
    CPace pace;
    std::string why;
    ASSERT_TRUE(CPace::Parse("raw:1000", pace, why));
    std::vector<uint32_t> handed;
    CPacedMidiOut midi(clock, pace, [&handed](uint32_t ms) { handed.push_back(ms); });
    std::unique_ptr<IMidiOutDevice> device;
    ASSERT_EQ(midi.Open(0, device), kMidiOk);

    std::vector<uint8_t> bytes(100, 0x10);
    CMidiHdr hdr;
    hdr.lpData = bytes.data();
    hdr.dwBufferLength = static_cast<uint32_t>(bytes.size());
    ASSERT_EQ(device->PrepareHeader(hdr), kMidiOk);
    ASSERT_EQ(device->LongMsg(hdr), kMidiOk);
    EXPECT_EQ(device->LongMsg(hdr), kMidiErrStillPlaying) << "one message at a time";
    // At 1000 bytes a second one byte goes out per ms: after 37 ms, 37 of the 100 bytes are gone
    // and the message is still under way for Poll, Close and Cut.
    clock.Sleep(37);
    EXPECT_EQ(device->GetProgress(), 37u);
    EXPECT_FALSE(device->Poll(hdr));
    EXPECT_EQ(device->Close(), kMidiErrStillPlaying);
    EXPECT_EQ(device->Cut(hdr), 37u);
    // The cut makes the header done, so the Close refused above now succeeds.
    EXPECT_TRUE(device->Poll(hdr));
    EXPECT_EQ(device->UnprepareHeader(hdr), kMidiOk);
    EXPECT_EQ(device->Close(), kMidiOk);
    // One entry only: the refused second LongMsg added none, and the first was handed over before
    // the clock moved.
    EXPECT_EQ(handed, std::vector<uint32_t>{0});
}

} // namespace
