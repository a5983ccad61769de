// The two readings of variable-length quantities, and that neither reads past its end.

#include <gtest/gtest.h>

#include "smf/Vlq.h"
#include "support/SmfBuilder.h"

namespace {
struct CVlqCase
{
    const char* m_pszBytes; // the only bytes there are: a reading may not look past them
    bool m_bPlainOk;
    uint32_t m_plainValue;
    int m_nPlainBytes;
    bool m_bBoundedOk;
    uint32_t m_boundedValue;
    int m_nBoundedBytes;
};

class VlqReading : public testing::TestWithParam<CVlqCase>
{
};
} // namespace

TEST_P(VlqReading, GivesValueAndSizeOrFailsAtTheEnd)
{
    const CVlqCase& c = GetParam();
    const CBytes bytes = HexBytes(c.m_pszBytes);
    const CExactImage image(bytes);
    const uint8_t* begin = image.Begin();
    const uint8_t* end = image.End();

    const uint8_t* p = begin;
    uint32_t value = 0xDEADBEEF;
    EXPECT_EQ(ReadVlq(p, end, value), c.m_bPlainOk);
    if (c.m_bPlainOk) {
        EXPECT_EQ(value, c.m_plainValue);
        EXPECT_EQ(p - begin, c.m_nPlainBytes);
    } else {
        EXPECT_EQ(p, begin);
    }

    uint32_t bounded = 0xDEADBEEF;
    int nBytes = -1;
    EXPECT_EQ(ReadVlqBounded(begin, end, bounded, nBytes), c.m_bBoundedOk);
    if (c.m_bBoundedOk) {
        EXPECT_EQ(bounded, c.m_boundedValue);
        EXPECT_EQ(nBytes, c.m_nBoundedBytes);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, VlqReading,
    testing::Values(
        CVlqCase{"00", true, 0, 1, true, 0, 1}, CVlqCase{"7F", true, 0x7F, 1, true, 0x7F, 1},
        CVlqCase{"81 00", true, 0x80, 2, true, 0x80, 2}, CVlqCase{"C0 00", true, 0x2000, 2, true, 0x2000, 2},
        CVlqCase{"FF 7F 55", true, 0x3FFF, 2, true, 0x3FFF, 2},
        CVlqCase{"FF FF FF 7F", true, 0x0FFFFFFF, 4, true, 0x0FFFFFFF, 4},
        // Four bytes all saying "more": the bounded reading stops with 28 bits, the plain one goes on.
        CVlqCase{"81 80 80 80 00", true, 0x10000000, 5, true, 0x00200000, 4},
        CVlqCase{"80 80 80 80 00", true, 0, 5, true, 0, 4},
        // Beyond 32 bits the plain value wraps modulo 2^32.
        CVlqCase{"9F FF FF FF 7F", true, 0xFFFFFFFF, 5, true, 0x03FFFFFF, 4},
        CVlqCase{"A0 80 80 80 05", true, 0x00000005, 5, true, 0x04000000, 4},
        CVlqCase{"FF FF FF FF 81 80 80 80 01", true, 0x10000001, 9, true, 0x0FFFFFFF, 4},
        // The quantity runs into the end.
        CVlqCase{"", false, 0, 0, false, 0, 0}, CVlqCase{"80", false, 0, 0, false, 0, 0},
        CVlqCase{"FF FF FF", false, 0, 0, false, 0, 0}, CVlqCase{"80 80 80 80", false, 0, 0, true, 0, 4}));
