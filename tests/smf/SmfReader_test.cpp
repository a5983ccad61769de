// The header search and check of an SMF image.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "smf/SmfReader.h"
#include "support/SmfBuilder.h"

namespace {
// Offsets count from the first byte of the image. In a row that expects a failure both offsets are
// mere fillers, since the test puts -1 in their place.
struct CHeaderCase
{
    const char* m_pszLabel;
    CBytes m_image;
    const char* m_pszFailure; // null when the header is accepted
    long m_nHeaderAt;         // offset of the "MThd" taken (accepted headers)
    long m_nPosAfter;         // offset of the first byte after the header chunk
};

// Gathers the whole result of one parse into a value, so that a single comparison checks it and a
// mismatch prints every part at once. The offsets stay at -1 when the header is refused.
struct CHeaderOutcome
{
    bool m_bOk = false;
    std::string m_strFailure;
    long m_nHeaderAt = -1;
    long m_nPosAfter = -1;

    friend bool operator==(const CHeaderOutcome&, const CHeaderOutcome&) = default;
    friend std::ostream& operator<<(std::ostream& os, const CHeaderOutcome& o)
    {
        return os << (o.m_bOk ? "accepted" : "refused") << " '" << o.m_strFailure << "' header at "
                  << o.m_nHeaderAt << ", after it " << o.m_nPosAfter;
    }
};

// A header chunk stating length, holding max(length, 6) bytes (at most 16).
CBytes Header(uint16_t format, uint16_t division, uint32_t length = 6)
{
    // HeaderLength changes only the length that is stated; the six bytes of format, track count
    // and division are written in any case. That is how a length of 5 can be stated over six real
    // bytes.
    CSmfBuilder smf(division, format);
    smf.HeaderLength(length);
    // Pads only lengths that are meant to be true: 10 adds four zero bytes, so the chunk ends at 8
    // + 10 = 18. A length such as 0x80000006 gets no padding and therefore points far past the
    // image.
    if (length > 6 && length <= 16)
        smf.Raw(CBytes(length - 6, 0));
    return smf.Build();
}

class HeaderSearch : public testing::TestWithParam<CHeaderCase>
{
};
} // namespace

TEST_P(HeaderSearch, FindsTheFirstMThdAndChecksIt)
{
    const CHeaderCase& c = GetParam();
    // The reader keeps pointers into this image, so the image has to live until the offsets below
    // have been worked out.
    const CExactImage image(c.m_image);
    CSmfReader reader;
    reader.SetImage(image.Begin(), image.Size());

    const bool ok = reader.Parse();
    CHeaderOutcome got{ok, reader.m_strFailure, -1, -1};
    // The reader's two pointers are turned into offsets only after a success; after a refusal they
    // are not looked at.
    if (ok) {
        got.m_nHeaderAt = reader.m_pHeader - image.Begin();
        got.m_nPosAfter = reader.m_pPos - image.Begin();
    }
    // A null failure text in the row means that the header must be accepted. For a refusal the
    // row's offsets give way to -1, matching what got holds in that case.
    const CHeaderOutcome expected{c.m_pszFailure == nullptr, c.m_pszFailure ? c.m_pszFailure : "",
                                  c.m_pszFailure ? -1 : c.m_nHeaderAt, c.m_pszFailure ? -1 : c.m_nPosAfter};
    EXPECT_EQ(got, expected);
}

// An accepted header ends 8 bytes of tag and length plus the stated length after its tag: found at
// 16 behind the 16 container bytes, it ends at 16 + 8 + 6 = 30. Rows come in pairs around each
// limit. A length of 8 that ends exactly at byte 16 of a 16-byte image passes, while 16 over only
// 12 bytes fails. Division 7FFF passes and 8000 fails, because the top bit marks SMPTE time.
// Thirteen bytes from the tag on are one too few to count as a header.
INSTANTIATE_TEST_SUITE_P(
    Table, HeaderSearch,
    testing::Values(
        CHeaderCase{"AtStart", Header(1, 96), nullptr, 0, 14},
        CHeaderCase{"AfterAnyContainerBytes", Concat(TextBytes("RIFF....RMIDdata"), Header(0, 96)), nullptr,
                    16, 30},
        CHeaderCase{"AfterPartialTags", Concat(TextBytes("MThMTMTh"), Header(0, 96)), nullptr, 8, 22},
        CHeaderCase{"Length10SkipsItsExtraBytes", Header(1, 480, 10), nullptr, 0, 18},
        CHeaderCase{"Length5", Header(1, 96, 5), "no valid MThd header: chunk length below 6", 0, 0},
        // Lengths are unsigned 32-bit: the largest ones are past the end, not below 6.
        CHeaderCase{"LengthWithTopBitSet", Header(1, 96, 0x80000006u),
                    "no valid MThd header: chunk length 2147483654 runs past the end of the file", 0, 0},
        CHeaderCase{"LengthFFFFFFFF", Header(1, 96, 0xFFFFFFFFu),
                    "no valid MThd header: chunk length 4294967295 runs past the end of the file", 0, 0},
        CHeaderCase{"LengthPastTheImage", HexBytes("4D546864 00000010 0001 0001 0060 0000 0000 0000"),
                    "no valid MThd header: chunk length 16 runs past the end of the file", 0, 0},
        CHeaderCase{"LengthToTheImagesEnd", HexBytes("4D546864 00000008 0001 0001 0060 0000"), nullptr, 0,
                    16},
        CHeaderCase{"Format2", Header(2, 96), "no valid MThd header: format 2 or above", 0, 0},
        // Only the first MThd is tried, even when a good one follows.
        CHeaderCase{"Format2ThenValid", Concat(Header(2, 96), Header(1, 96)),
                    "no valid MThd header: format 2 or above", 0, 0},
        CHeaderCase{"FormatFFFF", Header(0xFFFF, 96), "no valid MThd header: format 2 or above", 0, 0},
        CHeaderCase{"Division1", Header(1, 1), nullptr, 0, 14},
        CHeaderCase{"Division7FFF", Header(1, 0x7FFF), nullptr, 0, 14},
        CHeaderCase{"Division0", Header(1, 0), "no valid MThd header: division 0", 0, 0},
        CHeaderCase{"Division8000", Header(1, 0x8000), "no valid MThd header: SMPTE time division", 0, 0},
        CHeaderCase{"DivisionSmpte25", Header(1, 0xE728), "no valid MThd header: SMPTE time division", 0, 0},
        // The tag must have 14 bytes from it to the end.
        CHeaderCase{"ThirteenBytesFromTag", HexBytes("00 4D546864 00000006 0000 0001 00"),
                    "no valid MThd header: none found", 0, 0},
        CHeaderCase{"NoTag", TextBytes("MTrk and other bytes, but no header"),
                    "no valid MThd header: none found", 0, 0},
        CHeaderCase{"Empty", {}, "no valid MThd header: none found", 0, 0}),
    [](const testing::TestParamInfo<CHeaderCase>& row) { return std::string(row.param.m_pszLabel); });
