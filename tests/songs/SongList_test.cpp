#include "songs/SongList.h"

#include <gtest/gtest.h>

#include "platform/VirtualSystem.h"
#include "sender/SmfSender.h"
#include "smf/TempoToTickRate.h"
#include "support/EngineRecorders.h"
#include "support/FakeMidiOut.h"
#include "support/SmfBuilder.h"

namespace {

const std::vector<uint8_t> kMsgA0 = {0xF0, 0x41, 0x10, 0x00, 0xF7};
const std::vector<uint8_t> kMsgA100 = {0xF0, 0x41, 0x10, 0x64, 0xF7};
const std::vector<uint8_t> kMsgB50 = {0xF0, 0x43, 0x10, 0x32, 0x00, 0xF7};

struct CStep
{
    ECursor m_result;
    uint32_t m_time;
    std::vector<uint8_t> m_bytes;
    uint32_t m_senderRate;

    friend bool operator==(const CStep&, const CStep&) = default;
};

const char* CursorName(ECursor result)
{
    switch (result) {
    case ECursor::End:
        return "End";
    case ECursor::SameSong:
        return "SameSong";
    case ECursor::NextSong:
        return "NextSong";
    }
    return "?";
}

void PrintTo(const CStep& step, std::ostream* os)
{
    *os << "{" << CursorName(step.m_result) << ", t=" << step.m_time << ", " << step.m_bytes.size()
        << " bytes, rate " << step.m_senderRate << "}";
}

class SongListTest : public testing::Test
{
  protected:
    CVirtualSystem m_system;
    CFakeMidiOut m_midi{{"Synth"}};
    CSmfSender m_sender{m_midi, m_system};
    CSongList m_list{m_sender};

    CStep Next()
    {
        CSongEventRef event;
        const ECursor result = m_list.NextEvent(event);
        std::vector<uint8_t> bytes;
        if (result != ECursor::End && event.m_pData != nullptr) {
            bytes.assign(event.m_pData, event.m_pData + event.m_length);
        }
        return {result, result != ECursor::End ? event.m_time : 0, bytes, m_sender.GetTickRate()};
    }
};

TEST_F(SongListTest, WalksTwoSongsAsOneStreamAnnouncingTheSecond)
{
    ASSERT_EQ(m_list.AddSong(MakeSong(kDefaultTickRate, {{0, kMsgA0}, {100, kMsgA100}, {200, {}}}), "A.mid"),
              1);
    ASSERT_EQ(m_list.AddSong(MakeSong(1000000, {{50, kMsgB50}, {300, {}}}), "B.mid"), 1);

    m_sender.SetTickRate(1);
    m_sender.ResetProgress(7);
    m_list.Rewind();
    EXPECT_EQ(m_sender.GetTickRate(), kDefaultTickRate);
    EXPECT_EQ(m_sender.GetTotalTicks(), 500u);
    EXPECT_EQ(m_list.GetRunTicks(), 200u + 250u); // each song from its first record
    EXPECT_EQ(m_list.GetCurrentFileName(), "A.mid");

    std::vector<CStep> steps;
    for (int i = 0; i < 7; ++i) {
        steps.push_back(Next());
        if (i == 3) {
            EXPECT_EQ(m_list.GetCurrentFileName(), "B.mid");
        }
    }
    const std::vector<CStep> expected = {
        {ECursor::SameSong, 0, kMsgA0, kDefaultTickRate},
        {ECursor::SameSong, 100, kMsgA100, kDefaultTickRate},
        {ECursor::SameSong, 200, {}, kDefaultTickRate},
        {ECursor::NextSong, 50, kMsgB50, 1000000},
        {ECursor::SameSong, 300, {}, 1000000},
        {ECursor::End, 0, {}, 1000000},
        {ECursor::End, 0, {}, 1000000},
    };
    EXPECT_EQ(steps, expected);
    EXPECT_EQ(m_list.GetCurrentFileName(), "");
    EXPECT_EQ(m_list.GetCurrentSongName(), "");
    EXPECT_EQ(m_list.GetCurrentCopyright(), "");
    EXPECT_EQ(m_list.GetCurrentTickRate(), 0u);

    // A second walk starts from the first record again.
    m_list.Rewind();
    EXPECT_EQ(Next(), (CStep{ECursor::SameSong, 0, kMsgA0, kDefaultTickRate}));
}

TEST_F(SongListTest, HandsOutBytesBorrowedFromTheSong)
{
    ASSERT_EQ(m_list.AddSong(MakeSong(kDefaultTickRate, {{0, kMsgA0}, {10, {}}}), "A.mid"), 1);
    m_list.Rewind();
    CSongEventRef event;
    ASSERT_EQ(m_list.NextEvent(event), ECursor::SameSong);
    EXPECT_EQ(event.m_pData, m_list.GetSong(0)->m_events.GetAt(0).m_pData);
    ASSERT_EQ(m_list.NextEvent(event), ECursor::SameSong);
    EXPECT_EQ(event.m_length, 0u);
    EXPECT_EQ(event.m_pData, nullptr);
}

struct CRateCase
{
    uint32_t m_own;
    uint32_t m_atSender;
};

class SongListRateTest : public SongListTest, public testing::WithParamInterface<CRateCase>
{
};

TEST_P(SongListRateTest, LimitsTheRateBeforeItReachesTheSender)
{
    const CRateCase& c = GetParam();
    // The same song first (its rate goes out with Rewind) and second (with NextEvent).
    ASSERT_EQ(m_list.AddSong(MakeSong(c.m_own, {{0, {}}}), "first.mid"), 1);
    ASSERT_EQ(m_list.AddSong(MakeSong(kDefaultTickRate, {{0, {}}}), "middle.mid"), 1);
    ASSERT_EQ(m_list.AddSong(MakeSong(c.m_own, {{0, {}}}), "last.mid"), 1);

    m_list.Rewind();
    EXPECT_EQ(m_sender.GetTickRate(), c.m_atSender);
    CSongEventRef event;
    ASSERT_EQ(m_list.NextEvent(event), ECursor::SameSong);
    ASSERT_EQ(m_list.NextEvent(event), ECursor::NextSong);
    EXPECT_EQ(m_sender.GetTickRate(), kDefaultTickRate);
    ASSERT_EQ(m_list.NextEvent(event), ECursor::NextSong);
    EXPECT_EQ(m_sender.GetTickRate(), c.m_atSender);
    EXPECT_EQ(m_list.GetTickRate(0), c.m_own);
    EXPECT_EQ(m_list.GetCurrentTickRate(), c.m_own);
}

INSTANTIATE_TEST_SUITE_P(Rates, SongListRateTest,
                         testing::Values(CRateCase{100000, 134217}, CRateCase{134216, 134217},
                                         CRateCase{134217, 134217}, CRateCase{805306, 805306},
                                         CRateCase{1677721, 1677721}, CRateCase{1677722, 1677721},
                                         CRateCase{2000000, 1677721}, CRateCase{0, 134217},
                                         CRateCase{0xFFFFFFFFu, 1677721}));

TEST_F(SongListTest, EmptyListWalksNothingAndLeavesTheSenderAlone)
{
    m_sender.SetTickRate(999999);
    m_sender.ResetProgress(1234);
    m_list.Rewind();
    EXPECT_EQ(m_sender.GetTickRate(), 999999u);
    EXPECT_EQ(m_sender.GetTotalTicks(), 1234u);
    EXPECT_EQ(Next().m_result, ECursor::End);
    EXPECT_EQ(Next().m_result, ECursor::End);
    EXPECT_EQ(m_list.GetTotalTicks(), 0u);
    EXPECT_EQ(m_list.GetSize(), 0);
    EXPECT_EQ(m_list.GetCurrentFileName(), "");
    EXPECT_EQ(m_list.GetCurrentTickRate(), 0u);
    EXPECT_EQ(m_list.GetFileName(0), "");
    EXPECT_EQ(m_list.GetTickRate(0), 0u);
}

TEST_F(SongListTest, AccessorsByIndexAnswerOnlyInsideTheList)
{
    ASSERT_EQ(m_list.AddSong(MakeSong(500000, {{0, {}}}, "Name A", "(c) A"), "Song1.MID"), 1);
    ASSERT_EQ(m_list.AddSong(MakeSong(600000, {{0, {}}}, std::string("B\0x", 3), "(c) B"), "b.mid"), 1);
    ASSERT_EQ(m_list.GetSize(), 2);
    EXPECT_EQ(m_list.GetFileName(0), "Song1.MID");
    EXPECT_EQ(m_list.GetSongName(0), "Name A");
    EXPECT_EQ(m_list.GetCopyright(0), "(c) A");
    EXPECT_EQ(m_list.GetSongName(1), std::string("B\0x", 3));
    EXPECT_EQ(m_list.GetTickRate(1), 600000u);
    for (int index : {2, 3, -1}) {
        EXPECT_EQ(m_list.GetFileName(index), "") << index;
        EXPECT_EQ(m_list.GetSongName(index), "") << index;
        EXPECT_EQ(m_list.GetCopyright(index), "") << index;
        EXPECT_EQ(m_list.GetTickRate(index), 0u) << index;
    }
}

TEST_F(SongListTest, TotalTicksAddsEverySongsEndTimeModulo2To32)
{
    ASSERT_EQ(m_list.AddSong(MakeSong(kDefaultTickRate, {{0, kMsgA0}, {0xFFFFFFF0u, {}}}), "a.mid"), 1);
    ASSERT_EQ(m_list.AddSong(MakeSong(kDefaultTickRate, {{0x20, {}}}), "b.mid"), 1);
    EXPECT_EQ(m_list.GetTotalTicks(), 0x10u);
}

TEST_F(SongListTest, DeleteAllDetachesTheListFromTheSenderEvenWhenEmpty)
{
    m_sender.SetSongList(&m_list);
    m_list.DeleteAll();
    EXPECT_EQ(m_sender.GetSongList(), nullptr);

    ASSERT_EQ(m_list.AddSong(MakeSong(kDefaultTickRate, {{0, {}}}), "a.mid"), 1);
    m_sender.SetSongList(&m_list);
    m_list.DeleteAll();
    EXPECT_EQ(m_list.GetSize(), 0);
    EXPECT_EQ(m_sender.GetSongList(), nullptr);
}

TEST_F(SongListTest, DeleteAllDuringARunStopsTheRunBeforeTheSongsGo)
{
    CVirtualSystem manual(0, true);
    CFakeMidiOut midi({"Synth"}, &manual);
    CSmfSender sender(midi, manual);
    CSongList list(sender);
    ASSERT_EQ(list.AddSong(MakeSong(kDefaultTickRate, {{0, kMsgA0}, {10000, {}}}), "a.mid"), 1);
    sender.SetSongList(&list);
    ASSERT_TRUE(sender.SelectDevice("Synth"));
    ASSERT_TRUE(sender.Start(nullptr));
    ASSERT_TRUE(manual.Settle());

    list.DeleteAll();
    EXPECT_FALSE(sender.IsRunning());
    EXPECT_FALSE(midi.IsOpen());
    EXPECT_EQ(sender.GetSongList(), nullptr);
}

TEST_F(SongListTest, AddFileKeepsALoadedFileUnderItsBareName)
{
    CFixtureDir dir;
    CSmfBuilder smf(96, 0);
    smf.Track().Name(0, "Dump").SysEx(0, {0x41, 0x10, 0x42, 0x12, 0xF7}).EndOfTrack(96);
    const std::string path = dir.Write("Song1.MID", smf.Build());

    ASSERT_EQ(m_list.AddFile(path, "Song1.MID"), 1);
    ASSERT_EQ(m_list.GetSize(), 1);
    EXPECT_EQ(m_list.GetFileName(0), "Song1.MID");
    EXPECT_EQ(m_list.GetSongName(0), "Dump");
    EXPECT_EQ(RecordsOf(m_list.GetSong(0)->m_events),
              (std::vector<CTimedBytes>{{0, {0xF0, 0x41, 0x10, 0x42, 0x12, 0xF7}}, {96, {}}}));
}

TEST_F(SongListTest, AddFileOfARefusedFileLeavesTheListUnchanged)
{
    CFixtureDir dir;
    CSmfBuilder good(96, 0);
    good.Track().SysEx(0, {0x41, 0xF7}).EndOfTrack(10);
    ASSERT_EQ(m_list.AddFile(dir.Write("good.mid", good.Build()), "good.mid"), 1);

    const std::vector<std::string> refused = {
        dir.Write("short.mid", CBytes(14, 0)),
        dir.Write("nothdr.mid", CBytes(64, 0x20)),
        dir.GetPath() + "/missing.mid",
    };
    for (const std::string& path : refused) {
        std::string reason;
        EXPECT_EQ(m_list.AddFile(path, "x.mid", &reason), 0) << path;
        EXPECT_FALSE(reason.empty()) << path;
        EXPECT_EQ(m_list.GetSize(), 1) << path;
    }
    EXPECT_EQ(m_list.GetFileName(0), "good.mid");
}

// The list reads its files' images into shared blocks and takes back the bytes of a file it
// refused or of one whose song copied out what it keeps (a file of mostly notes). The songs
// around them must keep their own bytes.
TEST_F(SongListTest, FilesRefusedOrCopiedOutLeaveTheSongsAroundThemWhole)
{
    // A SysEx body of count bytes of one value, with or without its F0.
    const auto body = [](size_t count, uint8_t value, bool withF0) {
        CBytes bytes(count + 1, value);
        bytes.back() = 0xF7;
        if (withF0)
            bytes.insert(bytes.begin(), 0xF0);
        return bytes;
    };
    CFixtureDir dir;
    CSmfBuilder dump(96, 0);
    dump.Track().SysEx(0, body(3000, 0x11, false)).EndOfTrack(10);
    CSmfBuilder notes(96, 0);
    CSmfTrackBuilder& track = notes.Track().SysEx(0, body(10, 0x22, false));
    for (int i = 0; i < 40000; ++i)
        track.Event(1, {0x90, 0x3C, 0x40}); // 160 KB that are never sent
    track.EndOfTrack(0);
    CSmfBuilder later(96, 0);
    later.Track().SysEx(5, body(5000, 0x33, false)).EndOfTrack(0);

    ASSERT_EQ(m_list.AddFile(dir.Write("a.mid", dump.Build()), "a.mid"), 1);
    ASSERT_EQ(m_list.AddFile(dir.Write("b.mid", notes.Build()), "b.mid"), 1);
    CBytes noTrack = HexBytes("4D546864 00000006 0000 0001 0060");
    noTrack.resize(4000, 0x44);
    ASSERT_EQ(m_list.AddFile(dir.Write("c.mid", noTrack), "c.mid"), 0);
    ASSERT_EQ(m_list.AddFile(dir.Write("d.mid", later.Build()), "d.mid"), 1);

    ASSERT_EQ(m_list.GetSize(), 3);
    EXPECT_EQ(RecordsOf(m_list.GetSong(0)->m_events),
              (std::vector<CTimedBytes>{{0, body(3000, 0x11, true)}, {10, {}}}));
    EXPECT_EQ(RecordsOf(m_list.GetSong(1)->m_events),
              (std::vector<CTimedBytes>{{0, body(10, 0x22, true)}, {40000, {}}}));
    EXPECT_EQ(RecordsOf(m_list.GetSong(2)->m_events),
              (std::vector<CTimedBytes>{{5, body(5000, 0x33, true)}, {5, {}}}));
}

} // namespace
