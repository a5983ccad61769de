// Opening the track chunks: the "MTrk" search, where each track ends, the track count.

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "smf/SmfSongReader.h"
#include "smf/SongEvent.h"
#include "support/SmfBuilder.h"

namespace {
// One open track as offsets into the image.
struct COpenTrack
{
    // Offset of the M of "MTrk"; the track's events start 8 bytes later, after the tag and the
    // length field.
    long m_nChunk;
    // Offset one past the track's last byte. A track of only 00 FF 2F 00 at 14 takes 8 + 4 bytes
    // and so ends at 26, where the next chunk may begin.
    long m_nEnd;
    long m_nPos; // after the first delta time
    // Right after opening this is the first delta time, in the file's own ticks.
    int32_t m_time;

    friend bool operator==(const COpenTrack&, const COpenTrack&) = default;
    friend std::ostream& operator<<(std::ostream& os, const COpenTrack& t)
    {
        return os << "{chunk " << t.m_nChunk << ", end " << t.m_nEnd << ", pos " << t.m_nPos << ", time "
                  << t.m_time << "}";
    }
};

// Holds either a failure text and no tracks or an empty text and the tracks, never a mix, so a
// refusal is compared without regard to tracks opened before the fault.
struct COpenResult
{
    std::string m_strFailure; // empty when the tracks opened
    std::vector<COpenTrack> m_tracks;

    friend bool operator==(const COpenResult&, const COpenResult&) = default;
    friend std::ostream& operator<<(std::ostream& os, const COpenResult& r)
    {
        os << "'" << r.m_strFailure << "' [";
        for (const auto& t : r.m_tracks)
            os << ' ' << t;
        return os << " ]";
    }
};

// Parse both checks the header and opens the tracks; nothing walks the events here. The caller
// owns the reader so that it can look at the builder's other fields afterwards, and the image must
// outlive the use of the reader's pointers.
COpenResult OpenTracks(const CExactImage& image, CSmfSongReader& reader)
{
    reader.SetImage(image.Begin(), image.Size());
    COpenResult result;
    if (!reader.Parse()) {
        result.m_strFailure = reader.m_strFailure;
        return result;
    }
    // Goes by the number of tracks opened, which can differ from the header's count: a header that
    // says 3 over an image with two tracks gives 2.
    for (int32_t i = 0; i < reader.m_builder.m_nTracks; ++i) {
        const CSmfTrack& t = reader.m_builder.m_tracks[static_cast<size_t>(i)];
        result.m_tracks.push_back(
            {t.m_pChunk - image.Begin(), t.m_pEnd - image.Begin(), t.m_pPos - image.Begin(), t.m_time});
    }
    return result;
}

struct CTrackCase
{
    const char* m_pszLabel;
    CBytes m_image;
    COpenResult m_expected;
};

class TrackOpening : public testing::TestWithParam<CTrackCase>
{
};

// 00 F0 05 41 FF 2F 00 F7 00 FF 2F 00: a SysEx message that holds FF 2F 00, then the real end.
CSmfBuilder InnerEndOfTrack(uint32_t trailing = 0)
{
    // With the header in front, the inner FF 2F 00 takes bytes 26 to 28 and the real one bytes 31
    // to 33. A track that ends at 29 was therefore scanned, and one that ends at 34 had its length
    // of 12 believed.
    CSmfBuilder smf(96, 0);
    smf.Track().SysEx(0, HexBytes("41 FF 2F 00 F7")).EndOfTrack();
    // Two trailing bytes make the image 36 long, so a declared length of 13 ends at 35, inside the
    // image but not right behind FF 2F 00. Without them the same length runs past the image, which
    // is a separate case.
    if (trailing != 0)
        smf.Raw(CBytes(trailing, 0x55));
    return smf;
}

// Patches the finished image, so only the length field lies and all other bytes stay as built. The
// length 0xFFFFFFF8 is chosen for its sum: 22 + 0xFFFFFFF8 comes to 14 in 32 bits, which would
// look like an end inside the image if the addition wrapped.
CBytes WithDeclared(CSmfBuilder smf, uint32_t declared)
{
    CBytes image = smf.Build();
    // The first track's length field sits right after the 14-byte header and the "MTrk" tag.
    image[18] = static_cast<uint8_t>(declared >> 24);
    image[19] = static_cast<uint8_t>(declared >> 16);
    image[20] = static_cast<uint8_t>(declared >> 8);
    image[21] = static_cast<uint8_t>(declared);
    return image;
}

CBytes EndOnlyTracks(int count, uint16_t headerCount, const CBytes& after = {})
{
    CSmfBuilder smf;
    smf.TrackCount(headerCount);
    for (int i = 0; i < count; ++i)
        smf.Track().EndOfTrack();
    smf.Raw(after);
    return smf.Build();
}
// Where each of `count` tracks of EndOnlyTracks lies: 12 bytes each after the 14-byte header.
std::vector<COpenTrack> EndOnlyOffsets(int count)
{
    std::vector<COpenTrack> spans;
    for (int i = 0; i < count; ++i) {
        const long chunk = 14 + 12 * long{i};
        spans.push_back({chunk, chunk + 12, chunk + 9, 0});
    }
    return spans;
}
} // namespace

TEST_P(TrackOpening, FindsEachTrackAndItsEnd)
{
    const CTrackCase& c = GetParam();
    const CExactImage image(c.m_image);
    CSmfSongReader reader;
    EXPECT_EQ(OpenTracks(image, reader), c.m_expected);
}

// Offsets: the header takes bytes 0-13, so the first "MTrk" is at 14 and its events start at 22.
INSTANTIATE_TEST_SUITE_P(
    Table, TrackOpening,
    testing::Values(
        // The declared length is believed when FF 2F 00 closes the track exactly there.
        CTrackCase{"DeclaredLengthBelieved", InnerEndOfTrack().Build(), {"", {{14, 34, 23, 0}}}},
        // Otherwise the scan ends the track at the first FF 2F 00, here inside the SysEx message.
        CTrackCase{"DeclaredLength0Scans", WithDeclared(InnerEndOfTrack(), 0), {"", {{14, 29, 23, 0}}}},
        CTrackCase{
            "DeclaredLengthTooShortScans", WithDeclared(InnerEndOfTrack(), 5), {"", {{14, 29, 23, 0}}}},
        CTrackCase{"DeclaredLength2Scans", WithDeclared(InnerEndOfTrack(), 2), {"", {{14, 29, 23, 0}}}},
        CTrackCase{
            "DeclaredLengthTooLongScans", WithDeclared(InnerEndOfTrack(2), 13), {"", {{14, 29, 23, 0}}}},
        CTrackCase{
            "DeclaredLengthPastImageScans", WithDeclared(InnerEndOfTrack(), 13), {"", {{14, 29, 23, 0}}}},
        CTrackCase{"DeclaredLengthNearWrapScans",
                   WithDeclared(InnerEndOfTrack(), 0xFFFFFFF8u),
                   {"", {{14, 29, 23, 0}}}},
        // Without FF 2F 00 or a next "MTrk", the last two bytes of the image stay outside the track.
        CTrackCase{"NoEndOfTrackEndsTwoBytesShort",
                   [] {
                       CSmfBuilder smf(96, 0);
                       smf.Track().SysEx(0, HexBytes("41 10 42 12 F7"));
                       return smf.Build();
                   }(),
                   {"", {{14, 28, 23, 0}}}},
        CTrackCase{"OnlyEndOfTrack", EndOnlyTracks(1, 1), {"", {{14, 26, 23, 0}}}},
        CTrackCase{"FirstDeltaRead",
                   [] {
                       CSmfBuilder smf(96, 0);
                       smf.Track().EndOfTrack(480);
                       return smf.Build();
                   }(),
                   {"", {{14, 27, 24, 480}}}},
        CTrackCase{"NothingAfterChunkHeader",
                   HexBytes("4D546864 00000006 0000 0001 0060 4D54726B 00000000"),
                   {"", {{14, 22, 22, 0}}}},
        CTrackCase{"ScanStopsBeforeNextTrack",
                   [] {
                       CSmfBuilder smf;
                       smf.Track().Event(0, {0x90, 0x40, 0x40}).DeclaredLength(0);
                       smf.Track().EndOfTrack();
                       return smf.Build();
                   }(),
                   {"", {{14, 26, 23, 0}, {26, 38, 35, 0}}}},
        CTrackCase{"TrackCount0ReadsUpToImageEnd",
                   EndOnlyTracks(3, 0),
                   {"", {{14, 26, 23, 0}, {26, 38, 35, 0}, {38, 50, 47, 0}}}},
        CTrackCase{"TrackCount0StrayBytesAfterLast",
                   EndOnlyTracks(3, 0, TextBytes("stray")),
                   {"track chunk missing or unreadable (track 4)", {}}},
        CTrackCase{"TrackCount3ImageHolds2", EndOnlyTracks(2, 3), {"", {{14, 26, 23, 0}, {26, 38, 35, 0}}}},
        CTrackCase{"TrackCount3ImageHolds2AndOneByte",
                   EndOnlyTracks(2, 3, {0x00}),
                   {"track chunk missing or unreadable (track 3)", {}}},
        // Past the 64th track, padding or junk ends the list; the tracks before it are the file.
        CTrackCase{"TrackCount0SixtyFourAndPadding", EndOnlyTracks(64, 0, {0x00}), {"", EndOnlyOffsets(64)}},
        CTrackCase{"TrackCount100SixtyFourAndJunk",
                   EndOnlyTracks(64, 100, TextBytes("junk")),
                   {"", EndOnlyOffsets(64)}},
        CTrackCase{"TrackCount65535SixtyFourAndJunk",
                   EndOnlyTracks(64, 65535, TextBytes("junk")),
                   {"", EndOnlyOffsets(64)}},
        CTrackCase{"TrackCount100SixtyFiveAndJunk",
                   EndOnlyTracks(65, 100, TextBytes("junk")),
                   {"", EndOnlyOffsets(65)}},
        // More tracks than the count: the rest of the image is ignored.
        CTrackCase{"TrackCount1ImageHolds2", EndOnlyTracks(2, 1), {"", {{14, 26, 23, 0}}}},
        CTrackCase{"ForeignChunkAndStrayBytesSkipped",
                   [] {
                       CSmfBuilder smf;
                       smf.Track().EndOfTrack();
                       smf.Chunk("XFIH", TextBytes("abcd")).Raw(TextBytes("junk"));
                       smf.Track().EndOfTrack();
                       return smf.Build();
                   }(),
                   {"", {{14, 26, 23, 0}, {42, 54, 51, 0}}}},
        CTrackCase{"MTrkInsideForeignChunkIsATrack",
                   [] {
                       CSmfBuilder smf;
                       smf.TrackCount(2).Track().EndOfTrack();
                       CSmfTrackBuilder inner;
                       inner.EndOfTrack();
                       smf.Chunk("XFIH", inner.Build());
                       return smf.Build();
                   }(),
                   {"", {{14, 26, 23, 0}, {34, 46, 43, 0}}}},
        CTrackCase{"FirstDeltaRunsPastTrackEnd",
                   HexBytes("4D546864 00000006 0000 0001 0060 4D54726B 00000000 81 80 80"),
                   {"track chunk missing or unreadable (track 1)", {}}},
        CTrackCase{"NoTrackChunk",
                   Concat(CSmfBuilder().Build(), TextBytes("no track chunk here")),
                   {"track chunk missing or unreadable (track 1)", {}}}),
    [](const testing::TestParamInfo<CTrackCase>& row) { return std::string(row.param.m_pszLabel); });

// Only the flag is checked here; the rescaled times themselves are covered by the song builder's
// tests. The values 1 and 0x7FFF are the lowest and highest divisions that the header check
// accepts.
TEST(TrackOpening, DivisionOtherThan96AsksForRescaling)
{
    for (const uint16_t division : std::vector<uint16_t>{96, 480, 1, 0x7FFF}) {
        CSmfBuilder smf(division);
        smf.Track().EndOfTrack();
        const CExactImage withDivision(smf.Build());
        CSmfSongReader reader;
        ASSERT_EQ(OpenTracks(withDivision, reader).m_strFailure, "");
        EXPECT_EQ(reader.m_builder.m_division, division);
        EXPECT_EQ(reader.m_builder.m_bRescale, division != 96) << division;
    }
}

// Every track is read, whatever the header's count; 0 reads up to the image's end. Track 65
// holds a SysEx, track 66 is broken.
TEST(TrackOpening, EveryTrackIsRead)
{
    // Builds 64 empty tracks, the SysEx track, track 66 and four more, 70 in all. The header's
    // count is free, so the same tracks can be read under a true count, a count of 0 and one that
    // is too high.
    const auto image70 = [](uint16_t headerCount, bool brokenTrack66) {
        CSmfBuilder smf;
        smf.TrackCount(headerCount);
        for (int i = 0; i < 64; ++i)
            smf.Track().EndOfTrack();
        // The delta of 5 sets this record apart from the other tracks, which all end at tick 0. It
        // also makes this track's end the last event of the walk, so the end record is at 5 too.
        smf.Track().SysEx(5, HexBytes("41 10 42 12 F7")).EndOfTrack();
        // The broken track starts with a data byte before any status byte. Opening reads only its
        // delta time, so the fault comes to light in Run and not in Parse.
        if (brokenTrack66)
            smf.Track().Event(0, {0x40}).EndOfTrack();
        else
            smf.Track().EndOfTrack();
        for (int i = 0; i < 4; ++i)
            smf.Track().EndOfTrack();
        return smf.Build();
    };
    // A count of 300 is no error, because the image ends cleanly after the 70th track.
    for (const uint16_t headerCount : std::vector<uint16_t>{0, 70, 300}) {
        const CExactImage image(image70(headerCount, false));
        CSmfSongReader reader;
        CSongEventArray events;
        // Run stores its records through this pointer, so it is set before the run and the array
        // must outlive it. The tests that only open tracks leave it unset.
        reader.m_builder.m_pEvents = &events;
        reader.SetImage(image.Begin(), image.Size());
        ASSERT_TRUE(reader.Parse()) << reader.m_strFailure;
        EXPECT_EQ(reader.m_builder.m_nTracks, 70) << "header count " << headerCount;
        ASSERT_TRUE(reader.m_builder.Run()) << reader.m_builder.m_strFailure;
        const std::vector<CTimedBytes> expected{{5, HexBytes("F0 41 10 42 12 F7")}, {5, {}}};
        EXPECT_EQ(RecordsOf(events), expected) << "header count " << headerCount;
    }
    // A count of 66 stops before the last four tracks, and reaches the broken one.
    const CExactImage broken(image70(66, true));
    // The header's count limits the reading: 66 tracks are opened and the four after them are left
    // alone. Parse still succeeds and Run refuses. Tracks are numbered from 1 in the message, so
    // 66 is the last one opened.
    CSmfSongReader reader;
    CSongEventArray events;
    reader.m_builder.m_pEvents = &events;
    reader.SetImage(broken.Begin(), broken.Size());
    ASSERT_TRUE(reader.Parse()) << reader.m_strFailure;
    EXPECT_EQ(reader.m_builder.m_nTracks, 66);
    EXPECT_FALSE(reader.m_builder.Run());
    EXPECT_EQ(reader.m_builder.m_strFailure,
              "malformed event in track 66: data byte where a status byte is needed (no running status)");
}
