// The walk over all tracks and the handling of each kind of event, seen through what a load keeps:
// the SysEx records at 96 ticks per quarter note, the end record, the texts and the tick rate.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "smf/TempoToTickRate.h"
#include "songs/Song.h"
#include "support/SmfBuilder.h"

namespace {
// What one load leaves behind, gathered into a value so that a table row can state the whole
// outcome and one comparison can check it. Loaded() and Refused() build the expected side, Load()
// the actual side.
struct CLoaded
{
    std::string m_strReason; // empty when loaded
    // The records in stored order. After a successful load the last one is the end record, which
    // shows here as a time with no bytes, such as {1005, {}}. After a refusal there is no end
    // record.
    std::vector<CTimedBytes> m_records;
    std::string m_strName;
    std::string m_strCopyright;
    // Starts at the rate expected of a song without a tempo event, so rows that say nothing about
    // tempo also check that the rate was left alone.
    uint32_t m_tickRate = kDefaultTickRate;

    // Compares the members one by one, so a member added to this struct is checked in each row
    // without further work. It needs operator== on CTimedBytes too.
    friend bool operator==(const CLoaded&, const CLoaded&) = default;
    // GoogleTest finds this by argument-dependent lookup and uses it in the failure message.
    // Without it a mismatch would be shown as raw bytes of the object.
    friend void PrintTo(const CLoaded& r, std::ostream* os)
    {
        *os << "reason '" << r.m_strReason << "', name '" << r.m_strName << "', copyright '"
            << r.m_strCopyright << "', rate " << r.m_tickRate << ", records [";
        for (const auto& record : r.m_records) {
            *os << ' ';
            PrintTo(record, os);
        }
        *os << " ]";
    }
};

// Expected outcome of a load that works. The caller lists the end record itself, as the last
// entry, because its time is part of what the rows check. Leaving out the texts means they must be
// empty.
CLoaded Loaded(std::vector<CTimedBytes> records, std::string name = "", std::string copyright = "",
               uint32_t tickRate = kDefaultTickRate)
{
    return {"", std::move(records), std::move(name), std::move(copyright), tickRate};
}

// Expected outcome of a refused load: the full text of the reason and the records stored before
// the fault. The texts and the rate stay at their defaults because Load() does not copy them after
// a refusal.
CLoaded Refused(std::string reason, std::vector<CTimedBytes> records)
{
    return {std::move(reason), std::move(records), "", "", kDefaultTickRate};
}

// Runs one image through a fresh CSong and copies out what the rows compare, so nothing carries
// over from one row to the next.
CLoaded Load(const CBytes& bytes)
{
    const CExactImage image(bytes);
    CSong song;
    CLoaded r;
    const int result = song.LoadImage(image.Begin(), image.Size(), song.m_events, &r.m_strReason);
    // Read whatever the result was. The refusal rows depend on this, as they check that records
    // stored before the fault are still there.
    r.m_records = RecordsOf(song.m_events);
    // 1 means loaded. After another result the texts and the rate keep their defaults and match
    // Refused(), so the refusal rows make no statement about what the song holds in those members.
    if (result == 1) {
        r.m_strName = song.m_strName;
        r.m_strCopyright = song.m_strCopyright;
        r.m_tickRate = song.m_tickRate;
    }
    return r;
}

const CBytes kGs = HexBytes("41 10 42 12 40 00 7F 00 41 F7"); // a typical message body after F0
// The form in which a message is stored: F0 and the body, without the length field that stands
// between them in the file. It must stay below kGs, since constants of one source file are
// initialised in the order they are defined.
const CBytes kGsF0 = Concat({0xF0}, kGs);
const CBytes kShort = HexBytes("43 10 4C F7"); // 5 bytes with its F0: kept
// Differs from kGsF0 in both size and content, so in rows with two tracks the expected list shows
// which track a record came from.
const CBytes kShortF0 = Concat({0xF0}, kShort);

// A body of one repeated byte, for the size limits. It holds no F7 unless asked for, so a SysEx
// made from it counts as one that is not closed.
CBytes Filled(size_t size, uint8_t value)
{
    // Parentheses ask for size copies of value. Braces would mean a list holding the two numbers.
    return CBytes(size, value);
}

// One row of a table: an image and the outcome that loading it must have. The same shape serves
// successes and refusals, as the reason is part of CLoaded.
struct CWalkCase
{
    // Becomes the last part of the test's name through the lambda at the end of each table.
    // GoogleTest accepts letters, digits and underscores there, and a label may not occur twice in
    // one table.
    const char* m_pszLabel;
    CBytes m_image;
    CLoaded m_expected;
};

// Carries the row to the test body. The tables Times, SysEx, Meta, Channel and Refusals all feed
// this one fixture, and their names become the first part of the test names.
class Walk : public testing::TestWithParam<CWalkCase>
{
};

// Builders for the table below: each returns a whole image.
template <typename F> CBytes Smf(uint16_t division, F tracks)
{
    // The division is the file's ticks per quarter note. Tracks are laid down in the order of the
    // callback's Track() calls, and that order gives the numbers, counted from 1, in the reasons
    // and warnings.
    CSmfBuilder smf(division);
    tracks(smf);
    return smf.Build();
}
} // namespace

TEST_P(Walk, KeepsWhatTheFileHolds)
{
    const CWalkCase& c = GetParam();
    // One comparison covers reason, records, texts and rate, so a row about times also fails when
    // a stray name or an unexpected refusal turns up.
    EXPECT_EQ(Load(c.m_image), c.m_expected);
}

// Deltas add up to a running time per track, and that sum is rescaled by 96 / division and
// truncated. In the 480 row the second SysEx is at 7 + 473 = 480, which gives 96. Rescaling each
// delta alone would give 1 + 94 = 95.
INSTANTIATE_TEST_SUITE_P(
    Times, Walk,
    testing::Values(
        CWalkCase{
            "Division96Unchanged",
            Smf(96,
                [](CSmfBuilder& s) { s.Track().SysEx(0, kGs).SysEx(37, kGs).SysEx(963, kGs).EndOfTrack(5); }),
            Loaded({{0, kGsF0}, {37, kGsF0}, {1000, kGsF0}, {1005, {}}})},
        CWalkCase{"Division480Truncates",
                  Smf(480, [](CSmfBuilder& s) { s.Track().SysEx(7, kGs).SysEx(473, kGs).EndOfTrack(0); }),
                  Loaded({{1, kGsF0}, {96, kGsF0}, {96, {}}})},
        CWalkCase{"Division192TickOneIsZero",
                  Smf(192, [](CSmfBuilder& s) { s.Track().SysEx(1, kGs).EndOfTrack(0); }),
                  Loaded({{0, kGsF0}, {0, {}}})},
        CWalkCase{"SameTimeLowerTrackFirst",
                  Smf(96,
                      [](CSmfBuilder& s) {
                          // EndOfTrack() without an argument has delta 0. Both tracks have an end
                          // event, yet the song gets a single end record, after the last track is
                          // done.
                          s.Track().SysEx(0, kGs).EndOfTrack();
                          s.Track().SysEx(0, kShort).EndOfTrack();
                      }),
                  Loaded({{0, kGsF0}, {0, kShortF0}, {0, {}}})},
        CWalkCase{"TracksMergedByTime",
                  Smf(96,
                      [](CSmfBuilder& s) {
                          // The walk takes the event with the lowest running time next, so the
                          // other track's SysEx at 50 goes between these two at 0 and 100.
                          s.Track().SysEx(0, kGs).SysEx(100, kGs).EndOfTrack();
                          s.Track().SysEx(50, kShort).EndOfTrack();
                      }),
                  Loaded({{0, kGsF0}, {50, kShortF0}, {100, kGsF0}, {100, {}}})},
        // A later track's event at the same time waits until the earlier track has moved on.
        CWalkCase{"SameTimeEventsOfOneTrackStayTogether",
                  Smf(96,
                      [](CSmfBuilder& s) {
                          // With nothing at time 0 in this track, the tie at 0 is between the
                          // second and third tracks. The choice is the lowest time first and the
                          // lowest track after that.
                          s.Track().EndOfTrack(10);
                          // After the first SysEx this track's next event is still at 0, so it
                          // wins the tie again and the third track waits. A walk that took turns
                          // would store kGs, kShort, kGs instead.
                          s.Track().SysEx(0, kGs).SysEx(0, kGs).SysEx(10, kGs).EndOfTrack();
                          s.Track().SysEx(0, kShort).EndOfTrack(10);
                      }),
                  Loaded({{0, kGsF0}, {0, kGsF0}, {0, kShortF0}, {10, kGsF0}, {10, {}}})},
        // The end record is at the last event in walk order, here track 1's end at 1920 / 5.
        CWalkCase{"EndRecordAtLastEvent",
                  Smf(480,
                      [](CSmfBuilder& s) {
                          // This end falls at 960 * 96 / 480 = 192 and leaves no record, because
                          // the other track runs on to 384. A track's end does not end the song.
                          s.Track().EndOfTrack(960);
                          s.Track().EndOfTrack(1920);
                      }),
                  Loaded({{384, {}}})},
        CWalkCase{"EmptyBody",
                  Smf(96,
                      [](CSmfBuilder& s) {
                          // A song without messages still has its end record, here at time 0, so
                          // its list of records is not empty.
                          s.Track().EndOfTrack();
                          s.Track().EndOfTrack();
                      }),
                  Loaded({{0, {}}})},
        // Running times wrap as 32-bit two's complement: 9 x (2^28 - 1) ticks.
        CWalkCase{"RunningTimeWraps96",
                  Smf(96,
                      [](CSmfBuilder& s) {
                          // The reference matters: a copy would collect the events while the
                          // builder's own track stayed empty.
                          auto& track = s.Track();
                          // 0x0FFFFFFF is 2^28 - 1, the most a four-byte delta can hold, so a
                          // large time takes several events. F6 has no data bytes and leaves no
                          // record, which makes it a plain carrier of time.
                          for (int i = 0; i < 8; ++i)
                              track.Event(0x0FFFFFFF, {0xF6});
                          // Eight deltas reach 2147483640, still within a signed 32-bit number.
                          // The ninth takes the sum to 2415919095, which is past 2147483647. At
                          // division 96 the factor is 1, so the same bits come out as stored.
                          track.SysEx(0x0FFFFFFF, kGs).EndOfTrack();
                      }),
                  Loaded({{2415919095u, kGsF0}, {2415919095u, {}}})},
        // The wrapped (negative) time is rescaled as it stands and the result taken modulo 2^32:
        // -1879048201 * 96 / 480 = -375809640.2, truncated to -375809640.
        CWalkCase{"RunningTimeWraps480",
                  Smf(480,
                      [](CSmfBuilder& s) {
                          auto& track = s.Track();
                          for (int i = 0; i < 8; ++i)
                              track.Event(0x0FFFFFFF, {0xF6});
                          // The signed reading shows only when the division is not 96. The stored
                          // value is 4294967296 - 375809640 = 3919157656, while an unsigned
                          // rescale of the same bits would give 2415919095 / 5 = 483183819.
                          track.SysEx(0x0FFFFFFF, kGs).EndOfTrack();
                      }),
                  Loaded({{3919157656u, kGsF0}, {3919157656u, {}}})},
        // 2147483647 ticks is an ordinary time, not "no more events".
        CWalkCase{"EventAtLargestTimeKept",
                  Smf(96,
                      [](CSmfBuilder& s) {
                          auto& track = s.Track();
                          for (int i = 0; i < 8; ++i)
                              track.Event(0x0FFFFFFF, {0xF6});
                          // 8 * 268435455 + 7 = 2147483647, the largest signed 32-bit number and
                          // the last time before the wrap. Using that number as a mark for a
                          // finished track would lose this SysEx.
                          track.SysEx(7, kGs).EndOfTrack();
                      }),
                  Loaded({{2147483647u, kGsF0}, {2147483647u, {}}})}),
    [](const testing::TestParamInfo<CWalkCase>& row) { return std::string(row.param.m_pszLabel); });

// Size limits and the meaning of F7 events. The longest body accepted is 32766 bytes, which makes
// a record of 32767 with its F0. The filled bodies have no F7 and are stored all the same; the
// warnings this may cause are not compared here but in the Packets tests.
INSTANTIATE_TEST_SUITE_P(
    SysEx, Walk,
    testing::Values(
        CWalkCase{
            "FourBytesDroppedFiveKept",
            Smf(96,
                [](CSmfBuilder& s) {
                    // With the F0 the first message has 4 bytes and the second 5. Being too short
                    // drops a message without a refusal, whereas being too long refuses the file.
                    s.Track().SysEx(0, HexBytes("41 10 F7")).SysEx(0, HexBytes("41 10 42 F7")).EndOfTrack();
                }),
            Loaded({{0, HexBytes("F0 41 10 42 F7")}, {0, {}}})},
        CWalkCase{"Length32766Kept",
                  Smf(96, [](CSmfBuilder& s) { s.Track().SysEx(0, Filled(32766, 0x11)).EndOfTrack(); }),
                  Loaded({{0, Concat({0xF0}, Filled(32766, 0x11))}, {0, {}}})},
        // An F0 packet without F7 is continued by the F7 packet after it: one record per packet,
        // each at its own time, the continuation without the file's F7 marker.
        CWalkCase{"PacketContinuedByF7Packet",
                  Smf(96,
                      [](CSmfBuilder& s) {
                          // The body does not end in F7, so the message is still open when the F7
                          // event arrives. The two records put together give the whole message,
                          // ending in the F7 that belongs to the data.
                          s.Track()
                              .SysEx(0, HexBytes("43 10 4C 00 00"))
                              .Escape(10, HexBytes("7E 00 F7"))
                              .EndOfTrack();
                      }),
                  Loaded({{0, HexBytes("F0 43 10 4C 00 00")}, {10, HexBytes("7E 00 F7")}, {10, {}}})},
        // After a whole message an F7 event holds escaped bytes, which are not sent.
        CWalkCase{"EscapeAfterWholeMessageDropped",
                  Smf(96,
                      [](CSmfBuilder& s) {
                          // The same F7 event as in the row above, but kShort ends in F7 and
                          // leaves nothing open. The bytes are dropped while the delta still
                          // counts, so the end record is at 5.
                          s.Track().SysEx(0, kShort).Escape(5, HexBytes("7E 00 F7")).EndOfTrack();
                      }),
                  Loaded({{0, kShortF0}, {5, {}}})},
        CWalkCase{"EscapeOfAnySizeDropped",
                  Smf(96, [](CSmfBuilder& s) { s.Track().Escape(0, kGs).Escape(0, {}).EndOfTrack(); }),
                  Loaded({{0, {}}})},
        // Two-byte length field.
        CWalkCase{"LengthOverTwoBytes",
                  Smf(96, [](CSmfBuilder& s) { s.Track().SysEx(3, Filled(200, 0x22)).EndOfTrack(); }),
                  Loaded({{3, Concat({0xF0}, Filled(200, 0x22))}, {3, {}}})},
        // A length written with leading 80 bytes still counts as at most 4 bytes.
        CWalkCase{
            "LengthFieldOfFourBytes",
            Smf(96,
                [](CSmfBuilder& s) {
                    // The length field reads as 5, but kShort has 4 bytes, so the raw 00 is the
                    // fifth byte of the message and not a delta time. EndOfTrack() then brings its
                    // own delta.
                    s.Track().Event(0, Concat(HexBytes("F0 80 80 80 05"), kShort)).Raw({0x00}).EndOfTrack();
                }),
            Loaded({{0, Concat(kShortF0, {0x00})}, {0, {}}})}),
    [](const testing::TestParamInfo<CWalkCase>& row) { return std::string(row.param.m_pszLabel); });

// Meta events leave no records of their own, so these rows look at the texts, the tick rate and
// the time of the end record. A SysEx after a meta event shows that its length was followed
// correctly.
INSTANTIATE_TEST_SUITE_P(
    Meta, Walk,
    testing::Values(
        CWalkCase{"FirstNameAndCopyrightWin",
                  Smf(96,
                      [](CSmfBuilder& s) {
                          // The text event comes before the name to show that it does not take the
                          // name's place. With all times at 0 this whole track is walked before
                          // the second one.
                          s.Track()
                              .Meta(0, 1, TextBytes("text"))
                              .Name(0, "Strings")
                              .Copyright(0, "(c) A")
                              .EndOfTrack();
                          // Both texts are already set when the walk gets here, so these are
                          // passed over. First means first in walk order.
                          s.Track().Name(0, "Track 2").Copyright(0, "(c) B").EndOfTrack();
                      }),
                  Loaded({{0, {}}}, "Strings", "(c) A")},
        CWalkCase{
            "TextEventNeverBecomesName",
            Smf(96,
                [](CSmfBuilder& s) {
                    s.Track().Meta(0, 1, TextBytes("text")).Meta(0, 4, TextBytes("instrument")).EndOfTrack();
                }),
            Loaded({{0, {}}}, "", "")},
        CWalkCase{"EmptyNameSkippedLaterNameTaken",
                  Smf(96,
                      [](CSmfBuilder& s) {
                          // An empty text does not count as the first one, so the place stays free
                          // for the next track's texts.
                          s.Track().Name(0, "").Copyright(0, "").EndOfTrack();
                          s.Track().Name(5, "Later").Copyright(0, "Later (c)").EndOfTrack();
                      }),
                  Loaded({{5, {}}}, "Later", "Later (c)")},
        // A stored text that starts with NUL reads as empty and is replaced; other NULs are kept.
        CWalkCase{"NulsKeptLeadingNulCountsAsEmpty",
                  Smf(96,
                      [](CSmfBuilder& s) {
                          using namespace std::string_view_literals;
                          s.Track()
                              .Name(0, "\0hidden"sv)
                              .Copyright(0, "A\0B"sv)
                              .Name(0, "Pad\0X"sv)
                              .Copyright(0, "no")
                              .EndOfTrack();
                      }),
                  Loaded({{0, {}}}, std::string("Pad\0X", 5), std::string("A\0B", 3))},
        // A name of more than 32767 bytes is skipped, not refused; the next one is taken.
        CWalkCase{
            "OversizedMetaSkipped",
            Smf(96,
                [](CSmfBuilder& s) {
                    // The second name and the SysEx are found only if the skip passes over exactly
                    // 32768 bytes. The limit applies to storing the text, not to reading the file.
                    s.Track().Meta(0, 3, Filled(32768, 'x')).Name(0, "Small").SysEx(0, kShort).EndOfTrack();
                }),
            Loaded({{0, kShortF0}, {0, {}}}, "Small", "")},
        CWalkCase{"NameOf32767BytesKept",
                  Smf(96, [](CSmfBuilder& s) { s.Track().Meta(0, 3, Filled(32767, 'x')).EndOfTrack(); }),
                  Loaded({{0, {}}}, std::string(32767, 'x'), "")},
        CWalkCase{"LastTempoWins",
                  Smf(96,
                      [](CSmfBuilder& s) {
                          // Tempo changes are applied in walk order: 500000 at 0, the other
                          // track's 1000000 at 5, then 250000 at 10. Going through the tracks one
                          // after the other would end with 1000000 and the rate 402653. The rate
                          // goes up as the tempo value goes down, so 250000 gives about four times
                          // that, 1610613.
                          s.Track().Tempo(0, 500000).Tempo(10, 250000).EndOfTrack();
                          s.Track().Tempo(5, 1000000).EndOfTrack();
                      }),
                  Loaded({{10, {}}}, "", "", 1610613)},
        CWalkCase{"TempoZeroIsFastest", Smf(96, [](CSmfBuilder& s) { s.Track().Tempo(0, 0).EndOfTrack(); }),
                  Loaded({{0, {}}}, "", "", 1677721)},
        // The three bytes after the length byte are the tempo, whatever the length byte says.
        CWalkCase{
            "TempoLengthByteNotLookedAt",
            Smf(96, [](CSmfBuilder& s) { s.Track().Event(0, HexBytes("FF 51 02 0F 42 40")).EndOfTrack(); }),
            Loaded({{0, {}}}, "", "", 402653)},
        CWalkCase{"TimeAndKeySignaturesSkipped",
                  Smf(96,
                      [](CSmfBuilder& s) {
                          // These carry the lengths that are required, 4 and 2 bytes. Their
                          // content is not kept, but another length refuses the file, as the rows
                          // in Refusals show.
                          s.Track()
                              .Meta(0, 0x58, HexBytes("04 02 18 08"))
                              .Meta(0, 0x59, HexBytes("FD 01"))
                              .SysEx(0, kShort)
                              .EndOfTrack();
                      }),
                  Loaded({{0, kShortF0}, {0, {}}})},
        // Whatever follows FF 2F in its track is not read, even bytes that would refuse the file.
        CWalkCase{"EventsAfterEndOfTrackIgnored",
                  Smf(96,
                      [](CSmfBuilder& s) {
                          // The 7F after FF 2F would be a length of 127 bytes, far more than the
                          // track has left, and is not followed. The 45 45 behind it would be a
                          // delta and a data byte without running status, which is refused when it
                          // is read.
                          s.Track()
                              .SysEx(0, kShort)
                              .Event(0, {0xFF, 0x2F, 0x7F})
                              .Raw({0x45, 0x45})
                              .SysEx(0, kGs)
                              .EndOfTrack();
                      }),
                  Loaded({{0, kShortF0}, {0, {}}})}),
    [](const testing::TestParamInfo<CWalkCase>& row) { return std::string(row.param.m_pszLabel); });

// Channel and system messages leave no records, so a wrong size shows only in what follows: the
// reader is then off by some bytes, and the closing SysEx lands at another time, is lost or the
// file is refused.
INSTANTIATE_TEST_SUITE_P(
    Channel, Walk,
    testing::Values(
        // Each message's size keeps the place; a SysEx after them lands where it should.
        CWalkCase{"MessageSizes",
                  Smf(96,
                      [](CSmfBuilder& s) {
                          // Two data bytes follow 8n, 9n, An, Bn and En, and one follows Cn and
                          // Dn. 9F shows that the low four bits do not change the size. The SysEx
                          // has delta 1 so that its time differs from the zeros before it.
                          s.Track()
                              .Event(0, {0x80, 0x3C, 0x00})
                              .Event(0, {0x9F, 0x3C, 0x64})
                              .Event(0, {0xA0, 0x3C, 0x10})
                              .Event(0, {0xB0, 0x07, 0x64})
                              .Event(0, {0xC0, 0x05})
                              .Event(0, {0xD0, 0x30})
                              .Event(0, {0xE0, 0x00, 0x40})
                              .SysEx(1, kShort)
                              .EndOfTrack();
                      }),
                  Loaded({{1, kShortF0}, {1, {}}})},
        CWalkCase{"SystemMessageSizes",
                  Smf(96,
                      [](CSmfBuilder& s) {
                          // F1, F3 and F5 take one data byte, F2 takes two, and F4, F6, F8, FA and
                          // FE take none.
                          s.Track()
                              .Event(0, {0xF1, 0x10})
                              .Event(0, {0xF2, 0x01, 0x02})
                              .Event(0, {0xF3, 0x03})
                              .Event(0, {0xF4})
                              .Event(0, {0xF5, 0x01})
                              .Event(0, {0xF6})
                              .Event(0, {0xF8})
                              .Event(0, {0xFA})
                              .Event(0, {0xFE})
                              .SysEx(2, kShort)
                              .EndOfTrack();
                      }),
                  Loaded({{2, kShortF0}, {2, {}}})},
        // Running status carries across meta and SysEx events and over system messages.
        CWalkCase{"RunningStatusAcrossOtherEvents",
                  Smf(96,
                      [](CSmfBuilder& s) {
                          // 3E 64, 40 64 and 41 00 are read with status 90, kept over the name,
                          // the SysEx and the F8. C1 then replaces it, so 06 is complete with one
                          // byte. If 90 were still in force, it would take the next delta, 04, as
                          // its second byte.
                          s.Track()
                              .Event(0, {0x90, 0x3C, 0x64})
                              .Name(0, "N")
                              .Event(0, {0x3E, 0x64})
                              .SysEx(0, kShort)
                              .Event(0, {0x40, 0x64})
                              .Event(0, {0xF8})
                              .Event(0, {0x41, 0x00})
                              .Event(0, {0xC1, 0x05})
                              .Event(0, {0x06})
                              .SysEx(4, kShort)
                              .EndOfTrack();
                      }),
                  Loaded({{0, kShortF0}, {4, kShortF0}, {4, {}}}, "N")},
        // Data bytes are taken as they come: 90 90 40 is one note message.
        CWalkCase{"StatusByteTakenAsData",
                  Smf(96,
                      [](CSmfBuilder& s) {
                          // If the second 90 were read as a new status, the message would need one
                          // more byte and would take the SysEx's delta 00, leaving F0 to be read
                          // as a delta.
                          s.Track().Event(0, {0x90, 0x90, 0x40}).SysEx(0, kShort).EndOfTrack();
                      }),
                  Loaded({{0, kShortF0}, {0, {}}})},
        // A delta time that runs into the last bytes of the track is fine when it is not 0.
        CWalkCase{"TrailingNonZeroDelta",
                  Smf(96,
                      [](CSmfBuilder& s) {
                          // The track ends after the 05, so there is a delta of 5 and no event.
                          // The track just finishes, and the end record stays at 0 because that
                          // delta belongs to no event. A delta of 0 in the same place is refused.
                          s.Track().SysEx(0, kShort).Raw({0x05, 0xAA, 0xBB}).DeclaredLength(0);
                      }),
                  Loaded({{0, kShortF0}, {0, {}}})}),
    [](const testing::TestParamInfo<CWalkCase>& row) { return std::string(row.param.m_pszLabel); });

// Every refusal names the track and the fault; records stored before the fault stay. Where a
// fixture declares length 0 and has no FF 2F 00, the scan leaves the image's last two bytes (AA BB)
// outside the track, so the track ends just before them.
INSTANTIATE_TEST_SUITE_P(
    Refusals, Walk,
    testing::Values(
        CWalkCase{"SysExLength32767",
                  Smf(96, [](CSmfBuilder& s) { s.Track().SysEx(0, Filled(32767, 0x11)).EndOfTrack(); }),
                  Refused("malformed event in track 1: SysEx or F7 event longer than 32766 bytes", {})},
        CWalkCase{"EscapeLength32767",
                  Smf(96,
                      [](CSmfBuilder& s) {
                          // An F7 event would be dropped here, as kShort is a whole message, but
                          // the length is checked before that is decided, so the file is refused.
                          s.Track().SysEx(0, kShort).Escape(0, Filled(32767, 0x11)).EndOfTrack();
                      }),
                  Refused("malformed event in track 1: SysEx or F7 event longer than 32766 bytes",
                          {{0, kShortF0}})},
        CWalkCase{
            "SysExRunsPastTrackEnd",
            Smf(96,
                [](CSmfBuilder& s) {
                    // The length field says 16, while just the 41 and the four bytes of the end
                    // event are left in the track.
                    s.Track().SysEx(0, kShort).Event(0, {0xF0, 0x10, 0x41}).EndOfTrack();
                }),
            Refused("malformed event in track 1: event runs past the end of the track", {{0, kShortF0}})},
        CWalkCase{"SysExLengthFieldPastTrackEnd",
                  Smf(96,
                      [](CSmfBuilder& s) {
                          // 81 has its top bit set, so another length byte must follow, but the
                          // track ends there. The end is checked while the length is being read,
                          // not only once it is known.
                          s.Track().Event(0, {0xF0, 0x81}).Raw({0xAA, 0xBB}).DeclaredLength(0);
                      }),
                  Refused("malformed event in track 1: event runs past the end of the track", {})},
        CWalkCase{"MetaRunsPastTrackEnd",
                  Smf(96,
                      [](CSmfBuilder& s) {
                          // This track is sound and ends at 1, after the fault at time 0 in the
                          // second. The reason must therefore name track 2, and no end record is
                          // stored.
                          s.Track().EndOfTrack(1);
                          // The content of a text event is not kept, yet its length of 127 is
                          // still checked against the two bytes and the end event behind it.
                          s.Track().Event(0, HexBytes("FF 01 7F 41 42")).EndOfTrack();
                      }),
                  Refused("malformed event in track 2: event runs past the end of the track", {})},
        CWalkCase{"SysExLengthFieldOfFiveBytes",
                  Smf(96,
                      [](CSmfBuilder& s) {
                          // The value would be 5 and fit easily. The refusal is for the number of
                          // bytes in the field, one more than the four accepted in
                          // LengthFieldOfFourBytes.
                          s.Track().Event(0, Concat(HexBytes("F0 80 80 80 80 05"), kShort)).EndOfTrack();
                      }),
                  Refused("malformed event in track 1: length field written with more than 4 bytes", {})},
        CWalkCase{
            "MetaLengthFieldOfFiveBytes",
            Smf(96,
                [](CSmfBuilder& s) { s.Track().Event(0, HexBytes("FF 03 80 80 80 80 01 41")).EndOfTrack(); }),
            Refused("malformed event in track 1: length field written with more than 4 bytes", {})},
        CWalkCase{"TimeSignatureLength3",
                  Smf(96, [](CSmfBuilder& s) { s.Track().Meta(0, 0x58, HexBytes("04 02 18")).EndOfTrack(); }),
                  Refused("malformed event in track 1: time signature whose length is not 4", {})},
        CWalkCase{"KeySignatureLength3",
                  Smf(96, [](CSmfBuilder& s) { s.Track().Meta(0, 0x59, HexBytes("00 00 00")).EndOfTrack(); }),
                  Refused("malformed event in track 1: key signature whose length is not 2", {})},
        // The tempo's three bytes lie after the length byte; here the track ends first.
        CWalkCase{"TempoCutOffByTrackEnd",
                  Smf(96,
                      [](CSmfBuilder& s) {
                          // Behind the length byte the track holds 07 A1, two of the three tempo
                          // bytes. As the length byte is not used for tempo, a 00 there does not
                          // excuse the missing one.
                          s.Track()
                              .SysEx(0, kShort)
                              .Event(0, HexBytes("FF 51 00 07 A1"))
                              .Raw({0xAA, 0xBB})
                              .DeclaredLength(0);
                      }),
                  Refused("malformed event in track 1: tempo event cut off at the end of the track",
                          {{0, kShortF0}})},
        CWalkCase{
            "DataByteFirst",
            Smf(96,
                [](CSmfBuilder& s) {
                    s.Track().Event(0, {0x3C, 0x40}).EndOfTrack();
                }),
            Refused("malformed event in track 1: data byte where a status byte is needed (no running status)",
                    {})},
        CWalkCase{
            "RunningStatusIsPerTrack",
            Smf(96,
                [](CSmfBuilder& s) {
                    // This track is walked first at time 0 and sets its running status to 90. If
                    // the status were shared, the next track's 3C 40 would pass as a note message.
                    s.Track().Event(0, {0x90, 0x3C, 0x40}).EndOfTrack(1);
                    s.Track().Event(0, {0x3C, 0x40}).EndOfTrack();
                }),
            Refused("malformed event in track 2: data byte where a status byte is needed (no running status)",
                    {})},
        CWalkCase{
            "ChannelDataPastTrackEnd",
            Smf(96,
                [](CSmfBuilder& s) {
                    // B0 needs two data bytes and the track ends after the 07.
                    s.Track().SysEx(0, kShort).Event(0, {0xB0, 0x07}).Raw({0xAA, 0xBB}).DeclaredLength(0);
                }),
            Refused("malformed event in track 1: channel message runs past the end of the track",
                    {{0, kShortF0}})},
        CWalkCase{"DeltaPastTrackEnd",
                  Smf(96,
                      [](CSmfBuilder& s) {
                          // Both 81 and 80 have the top bit set, so the delta is still unfinished
                          // when the track ends. That is a fault even though a finished delta
                          // other than 0 may stand last.
                          s.Track().SysEx(0, kShort).Raw({0x81, 0x80, 0xAA, 0xBB}).DeclaredLength(0);
                      }),
                  Refused("malformed event in track 1: delta time runs past the end of the track",
                          {{0, kShortF0}})},
        CWalkCase{
            "ZeroDeltaAtTrackEnd",
            Smf(96,
                [](CSmfBuilder& s) {
                    s.Track().SysEx(0, kShort).Raw({0x00, 0xAA, 0xBB}).DeclaredLength(0);
                }),
            Refused("malformed event in track 1: delta time 0 with no event after it", {{0, kShortF0}})},
        CWalkCase{"FFLastByteOfTrack",
                  Smf(96,
                      [](CSmfBuilder& s) {
                          // The delta is there and so is the FF, but the type byte that must
                          // follow an FF would lie outside the track.
                          s.Track().SysEx(0, kShort).Raw({0x00, 0xFF, 0xAA, 0xBB}).DeclaredLength(0);
                      }),
                  Refused("malformed event in track 1: FF is the last byte of the track", {{0, kShortF0}})}),
    [](const testing::TestParamInfo<CWalkCase>& row) { return std::string(row.param.m_pszLabel); });

// SysEx stored as packets: which records carry "more" (the message goes on in the next record),
// and which messages are sent as stored with a warning because they lack their F7.
namespace {
// A record together with its continuation flag, which CTimedBytes and so the Walk tables do not
// show.
struct CPacket
{
    uint32_t m_time = 0;
    CBytes m_bytes;
    // True when the next record carries on the same message. The last record of a message has
    // false, whether or not it ends in F7.
    bool m_bMore = false;

    friend bool operator==(const CPacket&, const CPacket&) = default;
    friend void PrintTo(const CPacket& p, std::ostream* os)
    {
        // Leaves time and bytes to the printer of CTimedBytes, so both kinds of table report
        // records alike, and adds the flag.
        PrintTo(CTimedBytes{p.m_time, p.m_bytes}, os);
        *os << (p.m_bMore ? " more" : "");
    }
};

// A row for a file that loads. There is no column for a reason, because the test stops when the
// load is refused.
struct CPacketCase
{
    const char* m_pszLabel;
    CBytes m_image;
    std::vector<CPacket> m_records; // the end record left out
    // The complete list in the order it is given out. An empty list states that the file loads
    // without a warning.
    std::vector<std::string> m_warnings;
};

// A fixture of its own because the type of the row is part of the fixture's type.
class Packets : public testing::TestWithParam<CPacketCase>
{
};

// With its F0 this is 10 bytes, over the minimum of 5 by itself, so rows that use it do not depend
// on the size rule.
const CBytes kHead = HexBytes("43 00 09 20 00 00 01 02 03"); // first packet's body: no F7
const CBytes kHeadF0 = Concat({0xF0}, kHead);
} // namespace

TEST_P(Packets, ArePiecesOfOneMessage)
{
    const CPacketCase& c = GetParam();
    const CExactImage image(c.m_image);
    CSong song;
    std::string reason;
    // Stops the test on a refusal, since the records would say little then, and prints the reason.
    ASSERT_EQ(song.LoadImage(image.Begin(), image.Size(), song.m_events, &reason), 1) << reason;
    std::vector<CPacket> records;
    // Leaves out the last record, which is the end record. Writing i + 1 < size instead of i <
    // size - 1 also holds for an empty list, where an unsigned size - 1 would wrap.
    for (size_t i = 0; i + 1 < song.m_events.GetSize(); ++i) {
        const CSongEvent r = song.m_events.GetAt(i);
        records.push_back({r.m_time, CBytes(r.m_pData, r.m_pData + r.m_length), r.m_bMore});
    }
    EXPECT_EQ(records, c.m_records);
    // Compared as whole texts, so the track, the tick, the wording and the order count.
    EXPECT_EQ(song.m_warnings, c.m_warnings);
}

INSTANTIATE_TEST_SUITE_P(
    SysEx, Packets,
    testing::Values(
        CPacketCase{"ThreePacketsAtTheirOwnTimes",
                    Smf(96,
                        [](CSmfBuilder& s) {
                            // The deltas 0, 20 and 30 give the times 0, 20 and 50. The middle
                            // packet has no F7 and keeps the message open, so it carries the flag
                            // as well.
                            s.Track()
                                .SysEx(0, kHead)
                                .Escape(20, HexBytes("04 05 06"))
                                .Escape(30, HexBytes("07 08 F7"))
                                .EndOfTrack();
                        }),
                    {{0, kHeadF0, true}, {20, HexBytes("04 05 06"), true}, {50, HexBytes("07 08 F7"), false}},
                    {}},
        // A last packet of just the F7 ends the message; an empty packet sends nothing.
        CPacketCase{"EmptyPacketSkippedLoneF7Ends",
                    Smf(96,
                        [](CSmfBuilder& s) {
                            // The empty packet leaves no record, but its delta counts: 5 + 5 = 10
                            // for the lone F7.
                            s.Track().SysEx(0, kHead).Escape(5, {}).Escape(5, {0xF7}).EndOfTrack();
                        }),
                    {{0, kHeadF0, true}, {10, {0xF7}, false}},
                    {}},
        // Meta and channel events between packets are fine; the message stays open.
        CPacketCase{"OtherEventsBetweenPackets",
                    Smf(96,
                        [](CSmfBuilder& s) {
                            // The deltas of the events between count too, so the second packet is
                            // at 1 + 0 + 1 = 2.
                            s.Track()
                                .SysEx(0, kHead)
                                .Event(1, {0x90, 0x3C, 0x40})
                                .Name(0, "N")
                                .Escape(1, {0x04, 0xF7})
                                .EndOfTrack();
                        }),
                    {{0, kHeadF0, true}, {2, {0x04, 0xF7}, false}},
                    {}},
        // Rescaled like every record: 480 ticks per quarter note, packet at 240 -> 48.
        CPacketCase{
            "PacketTimesRescaled",
            Smf(480, [](CSmfBuilder& s) { s.Track().SysEx(0, kHead).Escape(240, {0xF7}).EndOfTrack(); }),
            {{0, kHeadF0, true}, {48, {0xF7}, false}},
            {}},
        CPacketCase{"NoContinuationSentAsStoredWithWarning",
                    Smf(96, [](CSmfBuilder& s) { s.Track().SysEx(7, kHead).EndOfTrack(9); }),
                    {{7, kHeadF0, false}},
                    {"track 1, tick 7: SysEx without F7 (no continuation packet): sent as stored"}},
        CPacketCase{"LastPacketLacksF7",
                    Smf(96, [](CSmfBuilder& s) { s.Track().SysEx(0, kHead).Escape(3, {0x04}).EndOfTrack(); }),
                    {{0, kHeadF0, true}, {3, {0x04}, false}},
                    {"track 1, tick 0: SysEx without F7 (its last packet lacks it): sent as stored"}},
        // A new F0 in the same track ends the open message as stored; an F7 after a whole
        // message is escaped bytes again.
        CPacketCase{"NextF0EndsTheOpenMessage",
                    Smf(96,
                        [](CSmfBuilder& s) {
                            // The first record's flag is false because no continuation followed,
                            // so the flag depends on what comes later in the walk. 01 F7 is
                            // dropped since kShort, the latest message, is whole.
                            s.Track().SysEx(0, kHead).SysEx(4, kShort).Escape(0, {0x01, 0xF7}).EndOfTrack();
                        }),
                    {{0, kHeadF0, false}, {4, kShortF0, false}},
                    {"track 1, tick 0: SysEx without F7 (no continuation packet before the next SysEx): sent "
                     "as stored"}},
        // Another track's message cannot go out inside the open one: the open one ends there,
        // and its track's later F7 packet is escaped bytes.
        CPacketCase{"OtherTracksMessageEndsTheOpenOne",
                    Smf(96,
                        [](CSmfBuilder& s) {
                            // The other track's SysEx at 5 closes this message, so the packet at
                            // 10 no longer has anything to continue and leaves no record. The
                            // warning gives tick 0, where the message began, not 5, where it was
                            // cut short.
                            s.Track().SysEx(0, kHead).Escape(10, {0x04, 0xF7}).EndOfTrack();
                            s.Track().SysEx(5, kShort).EndOfTrack();
                        }),
                    {{0, kHeadF0, false}, {5, kShortF0, false}},
                    {"track 1, tick 0: SysEx without F7 (another track's SysEx came before its "
                     "continuation): sent as stored"}},
        // A status byte in a continuation packet would reach the synthesizer inside the SysEx
        // (a clock, a reset, a note-on): sent as stored, as the file says, but with a warning.
        CPacketCase{"StatusByteInAContinuationPacketIsAWarning",
                    Smf(96,
                        [](CSmfBuilder& s) {
                            // Two status bytes, F8 at 3 and FF at 5, but one warning: the first
                            // one found in the message is reported. The F7 at the very end closes
                            // the message and is not counted.
                            s.Track()
                                .SysEx(0, kHead)
                                .Escape(3, {0x01, 0xF8, 0x02})
                                .Escape(2, {0xFF, 0xF7})
                                .EndOfTrack();
                        }),
                    {{0, kHeadF0, true}, {3, {0x01, 0xF8, 0x02}, true}, {5, {0xFF, 0xF7}, false}},
                    {"track 1, tick 3: status byte F8 inside a continuation packet: sent as stored"}},
        CPacketCase{"NoteOnEndingALastPacketWithoutF7",
                    Smf(96,
                        [](CSmfBuilder& s) {
                            // One message can have both warnings. The missing F7 comes first with
                            // the tick of the message's start, then the status byte with the tick
                            // of its own packet.
                            s.Track().SysEx(0, kHead).Escape(4, {0x90, 0x3C}).EndOfTrack();
                        }),
                    {{0, kHeadF0, true}, {4, {0x90, 0x3C}, false}},
                    {"track 1, tick 0: SysEx without F7 (its last packet lacks it): sent as stored",
                     "track 1, tick 4: status byte 90 inside a continuation packet: sent as stored"}},
        CPacketCase{"OnlyTheClosingF7IsNoWarning",
                    Smf(96,
                        [](CSmfBuilder& s) {
                            // 7F is the highest data byte, and the F7 is in its proper place at
                            // the end, so neither is reported.
                            s.Track().SysEx(0, kHead).Escape(4, {0x7F, 0xF7}).EndOfTrack();
                        }),
                    {{0, kHeadF0, true}, {4, {0x7F, 0xF7}, false}},
                    {}},
        // An F7 packet of another track does not continue the open message.
        CPacketCase{"OnlyTheOpeningTrackContinues",
                    Smf(96,
                        [](CSmfBuilder& s) {
                            // The other track's F7 packet at 5 falls between these two and is
                            // dropped without closing the message. A SysEx from that track would
                            // have closed it, as in OtherTracksMessageEndsTheOpenOne.
                            s.Track().SysEx(0, kHead).Escape(10, {0x04, 0xF7}).EndOfTrack();
                            s.Track().Escape(5, {0x7F, 0xF7}).EndOfTrack();
                        }),
                    {{0, kHeadF0, true}, {10, {0x04, 0xF7}, false}},
                    {}},
        // Five bytes or more with the F0, counted over the whole message.
        CPacketCase{"ShortFirstPacketKeptForTheWhole",
                    Smf(96,
                        [](CSmfBuilder& s) {
                            // F0 43 is 2 bytes and the continuation has 3, which makes exactly 5.
                            // The size can be judged only once the message is complete. In the
                            // next row 2 + 2 = 4 is too short, and both packets go, without a
                            // warning.
                            s.Track().SysEx(0, {0x43}).Escape(1, HexBytes("10 4C F7")).EndOfTrack();
                        }),
                    {{0, {0xF0, 0x43}, true}, {1, HexBytes("10 4C F7"), false}},
                    {}},
        CPacketCase{
            "ShortWholeDropped",
            Smf(96,
                [](CSmfBuilder& s) { s.Track().SysEx(0, {0x43}).Escape(1, HexBytes("10 F7")).EndOfTrack(); }),
            {},
            {}}),
    [](const testing::TestParamInfo<CPacketCase>& row) { return std::string(row.param.m_pszLabel); });
