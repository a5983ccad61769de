// Loading one file from disk into a song: the file's own failures, and the hand-over to the reader.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "smf/TempoToTickRate.h"
#include "songs/Song.h"
#include "songs/SyxFile.h"
#include "support/SmfBuilder.h"

namespace {
CBytes DumpFile()
{
    CSmfBuilder smf(480);
    smf.Track().Name(0, "Brass Bank").Copyright(0, "(c) 1991").Tempo(0, 250000).EndOfTrack(0);
    smf.Track()
        .SysEx(0, HexBytes("41 10 42 12 40 00 7F 00 41 F7"))
        .SysEx(480, HexBytes("43 10 4C 00 F7"))
        .EndOfTrack(480);
    return smf.Build();
}

// 300 bytes: a length field of two bytes.
CBytes Pattern300()
{
    CBytes bytes(300);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(i & 0x7F);
    return bytes;
}

struct CLoadResult
{
    int m_nResult = -1;
    std::string m_strReason;
    CSong m_song;
};

void LoadInto(CLoadResult& r, const std::string& path)
{
    r.m_nResult = r.m_song.Load(path, r.m_song.m_events, &r.m_strReason);
}
} // namespace

TEST(SongLoad, FileYieldsNameCopyrightRateAndRescaledRecords)
{
    CFixtureDir dir;
    CLoadResult r;
    LoadInto(r, dir.Write("Dump.mid", DumpFile()));

    ASSERT_EQ(r.m_nResult, 1) << r.m_strReason;
    EXPECT_EQ(r.m_song.m_strName, "Brass Bank");
    EXPECT_EQ(r.m_song.m_strCopyright, "(c) 1991");
    EXPECT_EQ(r.m_song.m_tickRate, 1610613u);
    const std::vector<CTimedBytes> expected{
        {0, HexBytes("F0 41 10 42 12 40 00 7F 00 41 F7")}, {96, HexBytes("F0 43 10 4C 00 F7")}, {192, {}}};
    EXPECT_EQ(RecordsOf(r.m_song.m_events), expected);
}

TEST(SongLoad, LoadFromFileEqualsLoadFromImage)
{
    CFixtureDir dir;
    const CBytes image = DumpFile();
    CLoadResult fromFile;
    LoadInto(fromFile, dir.Write("Dump.mid", image));
    CSong fromImage;
    ASSERT_EQ(fromImage.LoadImage(image.data(), image.size(), fromImage.m_events), 1);

    ASSERT_EQ(fromFile.m_nResult, 1);
    EXPECT_EQ(RecordsOf(fromFile.m_song.m_events), RecordsOf(fromImage.m_events));
    EXPECT_EQ(fromFile.m_song.m_strName, fromImage.m_strName);
    EXPECT_EQ(fromFile.m_song.m_tickRate, fromImage.m_tickRate);
}

struct CRefusalCase
{
    const char* m_pszLabel;
    CBytes m_content;         // written as the file unless m_pszSpecial says otherwise
    const char* m_pszSpecial; // "missing", "folder", "fifo"
    const char* m_pszReason;
};

class SongLoadRefuses : public testing::TestWithParam<CRefusalCase>
{
};

TEST_P(SongLoadRefuses, WithItsReasonAndNoRecords)
{
    const CRefusalCase& c = GetParam();
    CFixtureDir dir;
    const std::string path = dir.GetPath() + "/case.mid";
    const std::string special = c.m_pszSpecial != nullptr ? c.m_pszSpecial : "";
    if (special == "folder")
        ASSERT_EQ(::mkdir(path.c_str(), 0755), 0);
    else if (special == "fifo")
        ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
    else if (special != "missing")
        dir.Write("case.mid", c.m_content);

    CLoadResult r;
    r.m_song.m_strName = "stale";
    LoadInto(r, path);

    EXPECT_EQ(r.m_nResult, 0);
    EXPECT_EQ(r.m_strReason, c.m_pszReason);
    EXPECT_EQ(r.m_song.m_events.GetSize(), 0u);
    EXPECT_EQ(r.m_song.m_strName, "");
}

INSTANTIATE_TEST_SUITE_P(
    Files, SongLoadRefuses,
    testing::Values(CRefusalCase{"Missing", {}, "missing", "cannot open: No such file or directory"},
                    CRefusalCase{"Folder", {}, "folder", "cannot open: Is a directory"},
                    // Opening a FIFO for reading would wait for a writer; it is refused at once instead.
                    CRefusalCase{"Fifo", {}, "fifo", "cannot open: not a regular file"},
                    CRefusalCase{"Empty", {}, nullptr, "file too small (0 bytes)"},
                    // A complete header and nothing else: 14 bytes never reach the reader.
                    CRefusalCase{"FourteenBytes", HexBytes("4D546864 00000006 0000 0001 0060"), nullptr,
                                 "file too small (14 bytes)"},
                    // One byte more passes the size test; the reader then finds no track.
                    CRefusalCase{"FifteenBytes", HexBytes("4D546864 00000006 0000 0001 0060 00"), nullptr,
                                 "track chunk missing or unreadable (track 1)"},
                    CRefusalCase{"NoHeader", TextBytes("this is not a MIDI file at all"), nullptr,
                                 "no valid MThd header: none found"}),
    [](const testing::TestParamInfo<CRefusalCase>& row) { return std::string(row.param.m_pszLabel); });

TEST(SongLoad, UnreadableFileIsRefused)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads every file; permissions cannot make one unreadable";
    CFixtureDir dir;
    const std::string path = dir.Write("Locked.mid", DumpFile());
    ASSERT_EQ(::chmod(path.c_str(), 0), 0);
    CLoadResult r;
    LoadInto(r, path);
    EXPECT_EQ(r.m_nResult, 0);
    EXPECT_EQ(r.m_strReason, "cannot open: Permission denied");
}

TEST(SongLoad, RefusalKeepsRecordsStoredBeforeTheFault)
{
    CSmfBuilder smf;
    smf.Track().SysEx(0, HexBytes("41 10 42 12 F7")).Event(10, {0x45}).EndOfTrack(); // 45: no running status
    CFixtureDir dir;
    CLoadResult r;
    LoadInto(r, dir.Write("Broken.mid", smf.Build()));

    EXPECT_EQ(r.m_nResult, 0);
    EXPECT_EQ(r.m_strReason,
              "malformed event in track 1: data byte where a status byte is needed (no running status)");
    const std::vector<CTimedBytes> kept{{0, HexBytes("F0 41 10 42 12 F7")}};
    EXPECT_EQ(RecordsOf(r.m_song.m_events), kept);
}

TEST(SongLoad, FileWithoutTextsGivesEmptyTexts)
{
    CSmfBuilder smf;
    smf.Track().SysEx(0, HexBytes("41 10 42 12 F7")).EndOfTrack(0);
    CFixtureDir dir;
    CLoadResult r;
    r.m_song.m_strName = "old name";
    r.m_song.m_strCopyright = "old copyright";
    LoadInto(r, dir.Write("Plain.mid", smf.Build()));

    ASSERT_EQ(r.m_nResult, 1) << r.m_strReason;
    EXPECT_EQ(r.m_song.m_strName, "");
    EXPECT_EQ(r.m_song.m_strCopyright, "");
    EXPECT_EQ(r.m_song.m_tickRate, kDefaultTickRate);
}

// The header is looked for in pieces of the file (64 KiB, then 4 MiB, overlapping by 13 bytes)
// and the image starts at it. Wherever the header lies, around the pieces' edges too, loading
// the file gives what the reader gives for the whole file: result, reason and records.
TEST(SongLoad, HeaderFoundInPiecesGivesWhatTheWholeFileGives)
{
    const CBytes song = DumpFile();
    const CBytes header = HexBytes("4D546864 00000006 0000 0001 0060");    // valid, then nothing
    const CBytes badHeader = HexBytes("4D546864 00000006 0002 0001 0060"); // format 2
    constexpr size_t kFirst = 64 * 1024;
    constexpr size_t kLater = 4 * 1024 * 1024;
    struct CCase
    {
        size_t m_nJunk;
        const CBytes* m_pTail;
    };
    const CCase cases[] = {
        {kFirst - 15, &song},
        {kFirst - 14, &song},
        {kFirst - 13, &song},
        {kFirst - 4, &song},
        {kFirst + 1, &song},
        {kFirst - 13 + kLater - 14, &song},
        {kFirst - 13 + kLater - 13, &song},
        {kFirst - 14, &badHeader},
        {kFirst + 100, &badHeader},
        {kFirst - 13, &header},
        {1, &header},
        {3 * kLater, nullptr},
    };
    for (const CCase& c : cases) {
        // Junk with many 'M' and "MTh" that never make a tag.
        CBytes file(c.m_nJunk);
        for (size_t i = 0; i < file.size(); ++i)
            file[i] = "MThMxM\x01"[i % 7];
        if (c.m_pTail != nullptr)
            file.insert(file.end(), c.m_pTail->begin(), c.m_pTail->end());
        CFixtureDir dir;
        CLoadResult r;
        LoadInto(r, dir.Write("Dump.mid", file));
        CSong whole;
        std::string reason;
        const int loaded = whole.LoadImage(file.data(), file.size(), whole.m_events, &reason);

        const std::string label = std::to_string(c.m_nJunk) + " bytes before";
        EXPECT_EQ(r.m_nResult, loaded) << label;
        EXPECT_EQ(r.m_strReason, reason) << label;
        EXPECT_EQ(RecordsOf(r.m_song.m_events), RecordsOf(whole.m_events)) << label;
        EXPECT_EQ(r.m_song.m_strName, whole.m_strName) << label;
        if (c.m_pTail == &song) {
            EXPECT_EQ(loaded, 1) << label;
        }
    }
}

// A file read from disk keeps its messages where they lie in its image (each F0 written over the
// last byte of its length field); the records must be exactly those of the reader over an image
// it may not touch, for every shape of event around them.
TEST(SongLoad, MessagesKeptInTheImageEqualCopiedOnes)
{
    const CBytes longBody = Concat(Pattern300(), HexBytes("F7"));
    std::vector<CBytes> files;
    {
        CSmfBuilder smf(96); // two tracks whose messages interleave in time
        smf.Track()
            .SysEx(0, HexBytes("41 10 42 12 F7"))
            .Event(5, HexBytes("90 40 7F"))
            .Event(0, HexBytes("41 00"))
            .SysEx(10, longBody)
            .EndOfTrack(20);
        smf.Track()
            .SysEx(3, HexBytes("43 10 4C 00 F7"))
            .Escape(1, HexBytes("F8 FA"))
            .SysEx(7, HexBytes("7E 7F 06 01 F7"))
            .EndOfTrack(1);
        files.push_back(smf.Build());
    }
    {
        CSmfBuilder smf(480); // a message in packets, and one without its F7
        smf.Track()
            .SysEx(0, HexBytes("41 10 42 12"))
            .Escape(10, HexBytes("40 00 7F"))
            .Escape(10, HexBytes("00 41 F7"))
            .SysEx(480, HexBytes("43 10 4C 00 01 02"))
            .EndOfTrack(0);
        files.push_back(smf.Build());
    }
    CFixtureDir dir;
    for (size_t i = 0; i < files.size(); ++i) {
        CLoadResult r;
        LoadInto(r, dir.Write("f" + std::to_string(i) + ".mid", files[i]));
        CSong copied;
        std::string reason;
        ASSERT_EQ(copied.LoadImage(files[i].data(), files[i].size(), copied.m_events, &reason), 1) << reason;
        ASSERT_EQ(r.m_nResult, 1) << r.m_strReason;
        EXPECT_EQ(RecordsOf(r.m_song.m_events), RecordsOf(copied.m_events)) << "file " << i;
        EXPECT_EQ(r.m_song.m_warnings, copied.m_warnings) << "file " << i;
        EXPECT_GE(copied.m_events.GetSize(), 4u) << "file " << i;
    }
}

// Memory: a dump as large as the file itself must cost the file once. A SysEx stored as packets
// and a .syx file's messages are kept where they lie in the image, as whole messages are.
TEST(SongLoad, PacketsAndSyxMessagesAreKeptInTheImageNotCopied)
{
    CFixtureDir dir;
    CSmfBuilder smf(96);
    smf.Track()
        .SysEx(0, Concat(HexBytes("41 10 42 12"), Pattern300()))
        .Escape(10, Pattern300())
        .Escape(10, Concat(Pattern300(), HexBytes("F7")))
        .SysEx(10, HexBytes("43 10 4C 00 F7"))
        .EndOfTrack(0);
    CLoadResult mid;
    LoadInto(mid, dir.Write("packets.mid", smf.Build()));
    ASSERT_EQ(mid.m_nResult, 1) << mid.m_strReason;
    ASSERT_EQ(mid.m_song.m_events.GetSize(), 5u); // three packets, one message, the end
    EXPECT_EQ(mid.m_song.m_events.GetCopiedBytes(), 0u);

    CSong syx;
    std::string reason;
    const CBytes messages =
        Concat(Concat(HexBytes("F0 41 10 42 12"), Pattern300()), HexBytes("F7 F0 43 10 4C 00 F7"));
    ASSERT_EQ(LoadSyxFile(syx, dir.Write("bank.syx", messages), 50, &reason), 1) << reason;
    ASSERT_EQ(syx.m_events.GetSize(), 3u);
    EXPECT_EQ(syx.m_events.GetCopiedBytes(), 0u);
}

// Junk under a song's name is refused having read only the piece that shows it: the reading
// stops at the first look that says no, whatever the file's size.
TEST(SongLoad, ReadingStopsAtTheFirstPieceTheLookRefuses)
{
    CFixtureDir dir;
    const std::string path = dir.Write("junk.syx", CBytes{0x00});
    ASSERT_EQ(truncate(path.c_str(), 12 * 1024 * 1024), 0); // 12 MiB of zeros, three pieces
    std::unique_ptr<uint8_t[]> image;
    size_t size = 0;
    int looks = 0;
    ASSERT_EQ(CSong::ReadFile(path, image, size, nullptr,
                              [&looks](const uint8_t*, size_t) {
                                  ++looks;
                                  return false;
                              }),
              1);
    EXPECT_EQ(looks, 1);
    EXPECT_LT(size, size_t{12 * 1024 * 1024});

    CSong song;
    std::string reason;
    EXPECT_EQ(LoadSyxFile(song, path, 50, &reason), 0);
    EXPECT_NE(reason.find("offset 0"), std::string::npos) << reason;
}
