// The files a receive writes: read back through the song loader the sender uses, and written
// whole or not at all.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "receive/ReceivedFile.h"
#include "songs/Song.h"
#include "songs/SyxFile.h"
#include "support/SmfBuilder.h"
#include "support/SongMessages.h"

namespace {

std::vector<CReceivedMessage> Recording()
{
    // Arrival times as a device makes them: uneven, far from the tick grid, a long pause. Each
    // message is at least 5 bytes: the song loader leaves shorter SysEx out.
    return {{{0xF0, 0x41, 0x10, 0x42, 0x12, 0xF7}, 1'000'000'000ull},
            {{0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7}, 1'002'600'000ull},
            {CBytes(300, 0x55), 1'250'000'001ull},
            {CBytes(70000, 0x66), 1'300'000'000ull}, // three packets in the file
            {{0xF0, 0x43, 0x10, 0x00, 0xF7}, 4'999'999'999ull},
            {{0xF0, 0x00, 0x20, 0x33, 0xF7}, 65'001'000'000ull}};
}

std::string ReadAll(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

std::vector<std::string> Names(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST(ReceivedFile, MidLoadsBackWithTheSameBytesEachWithinOneTickOfItsArrival)
{
    std::vector<CReceivedMessage> messages = Recording();
    for (const size_t i : {2, 3}) {
        messages[i].m_bytes.front() = 0xF0;
        messages[i].m_bytes.back() = 0xF7;
    }
    const CFixtureDir dir;
    const std::string path = dir.GetPath() + "/dump.mid";
    std::string reason;
    ASSERT_TRUE(WriteFileWhole(path, BuildMidImage(messages), false, reason)) << reason;

    CSong song;
    ASSERT_EQ(LoadSongFile(song, path, CSyxFile::kDefaultGapMs, &reason), 1) << reason;
    const std::vector<CTimedBytes> records = MessagesOf(song.m_events);
    ASSERT_EQ(records.size(), messages.size() + 1); // and the end record
    for (size_t i = 0; i < messages.size(); ++i) {
        EXPECT_EQ(records[i].m_bytes, messages[i].m_bytes) << "message " << i;
        const double exact = static_cast<double>(messages[i].m_nTimeNs - messages[0].m_nTimeNs) * 192.0 / 1e9;
        EXPECT_LE(std::abs(records[i].m_time - exact), 1.0) << "message " << i;
    }
    EXPECT_TRUE(song.m_warnings.empty());
}

TEST(ReceivedFile, SyxIsTheMessagesBackToBackAndLoadsBack)
{
    const std::vector<CReceivedMessage> messages = {{{0xF0, 0x01, 0xF7}, 5}, {{0xF0, 0x02, 0x03, 0xF7}, 9}};
    EXPECT_EQ(BuildSyxImage(messages), (CBytes{0xF0, 0x01, 0xF7, 0xF0, 0x02, 0x03, 0xF7}));
    const CFixtureDir dir;
    const std::string path = dir.GetPath() + "/dump.syx";
    std::string reason;
    ASSERT_TRUE(WriteFileWhole(path, BuildSyxImage(messages), false, reason)) << reason;
    CSong song;
    ASSERT_EQ(LoadSongFile(song, path, CSyxFile::kDefaultGapMs, &reason), 1) << reason;
    const std::vector<CTimedBytes> records = RecordsOf(song.m_events);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].m_bytes, messages[0].m_bytes);
    EXPECT_EQ(records[1].m_bytes, messages[1].m_bytes);
}

TEST(ReceivedFile, AnExistingFileIsReplacedOnlyWhenForcedAndNothingIsLeftBehind)
{
    const CFixtureDir dir;
    const std::string path = dir.Write("dump.syx", {0x01, 0x02});
    std::string reason;
    EXPECT_FALSE(WriteFileWhole(path, {0xF0, 0xF7}, false, reason));
    EXPECT_NE(reason.find("exists already"), std::string::npos) << reason;
    EXPECT_EQ(ReadAll(path), std::string("\x01\x02", 2));
    EXPECT_EQ(Names(dir.GetPath()), std::vector<std::string>{"dump.syx"});

    ASSERT_TRUE(WriteFileWhole(path, {0xF0, 0xF7}, true, reason)) << reason;
    EXPECT_EQ(ReadAll(path), std::string("\xF0\xF7", 2));
    EXPECT_EQ(Names(dir.GetPath()), std::vector<std::string>{"dump.syx"});

    EXPECT_FALSE(WriteFileWhole(dir.GetPath() + "/no/such/folder/x.syx", {0xF0, 0xF7}, true, reason));
    EXPECT_NE(reason.find("No such file"), std::string::npos) << reason;
}

TEST(ReceivedFile, FormatComesFromTheSuffix)
{
    EXPECT_EQ(ReceivedFormatOf("a/B.SYX"), EReceivedFormat::Syx);
    EXPECT_EQ(ReceivedFormatOf("b.mid"), EReceivedFormat::Mid);
    EXPECT_EQ(ReceivedFormatOf("b.midi"), std::nullopt);
    EXPECT_EQ(ReceivedFormatOf("syx"), std::nullopt);
}

TEST(ReceivedFile, MidStoresOtherMessagesAsTheyAreAndTicksAtOneNinetySecondASecond)
{
    EXPECT_EQ(NsToReceivedTicks(1'000'000'000ull), 192u);
    EXPECT_EQ(NsToReceivedTicks(2'604'166ull), 0u); // just under half a tick
    EXPECT_EQ(NsToReceivedTicks(2'604'167ull), 1u);
    const CBytes image = BuildMidImage({{{0x90, 0x40, 0x7F}, 0}, {{0xF6}, 1'000'000'000ull}});
    const CBytes expected = {'M',  'T',  'h',  'd',  0,    0,    0,    6, 0,    0, 0,    1,    0,
                             96,   'M',  'T',  'r',  'k',  0,    0,    0, 20,   0, 0xFF, 0x51, 3,
                             0x07, 0xA1, 0x20, // tempo 500000 us
                             0,    0x90, 0x40, 0x7F, 0x81, 0x40, 0xF7, 1, 0xF6, 0, 0xFF, 0x2F, 0};
    EXPECT_EQ(image, expected);
}

} // namespace
