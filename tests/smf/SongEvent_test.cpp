// A song's records and their bytes: what goes in comes out, in order, whether the bytes were
// copied into the array's blocks or kept where they lie in the song's image.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

#include "smf/SongEvent.h"
#include "support/SmfBuilder.h"

namespace {
struct CRecordValue
{
    uint32_t m_time;
    CBytes m_bytes;
    bool m_bMore;
    bool operator==(const CRecordValue&) const = default;
};

std::vector<CRecordValue> ValuesOf(const CSongEventArray& events)
{
    std::vector<CRecordValue> out;
    for (size_t i = 0; i < events.GetSize(); ++i) {
        const CSongEvent e = events.GetAt(i);
        EXPECT_EQ(e.m_pData == nullptr, e.m_length == 0) << "record " << i;
        out.push_back({e.m_time, e.m_pData != nullptr ? CBytes(e.m_pData, e.m_pData + e.m_length) : CBytes{},
                       e.m_bMore});
    }
    return out;
}

CBytes Pattern(size_t length, uint32_t seed)
{
    CBytes bytes(length);
    for (size_t i = 0; i < length; ++i)
        bytes[i] = static_cast<uint8_t>((seed * 131 + i * 7) & 0x7F);
    return bytes;
}

bool Inside(const uint8_t* p, const uint8_t* begin, size_t size)
{
    return std::less_equal<>()(begin, p) && std::less<>()(p, begin + size);
}
} // namespace

// Records over several record segments and byte blocks, some longer than a block, with the
// "more" flag and end records between them: every one reads back as added, after the caller's
// own bytes are gone.
TEST(SongEventArray, RecordsReadBackAsAddedAcrossSegmentsAndBlocks)
{
    CSongEventArray events;
    std::vector<CRecordValue> expected;
    const size_t lengths[] = {1, 5, 300, 32767, 0, 2 * 1024 * 1024 + 3, 16, 0, 70000};
    for (uint32_t i = 0; i < 60; ++i) {
        const size_t length = lengths[i % std::size(lengths)] + (i % 3);
        const CBytes bytes =
            i % std::size(lengths) == 4 || i % std::size(lengths) == 7 ? CBytes{} : Pattern(length, i);
        const bool more = i % 5 == 1;
        {
            auto copy = std::make_unique<uint8_t[]>(bytes.size() + 1);
            if (!bytes.empty()) // an empty vector's data() may be null, which memcpy must not get
                std::memcpy(copy.get(), bytes.data(), bytes.size());
            ASSERT_EQ(events.AddEvent(i * 3, static_cast<uint32_t>(bytes.size()),
                                      bytes.empty() ? nullptr : copy.get(), more),
                      1);
            std::memset(copy.get(), 0xEE, bytes.size());
        }
        expected.push_back({i * 3, bytes, more});
    }
    for (uint32_t i = 0; i < 140000; ++i) {
        const CBytes bytes = Pattern(4 + i % 9, i);
        ASSERT_EQ(events.AddSysEx(i, 0xF0, bytes.data(), static_cast<uint32_t>(bytes.size()), i % 2 == 0), 1);
        expected.push_back({i, Concat(HexBytes("F0"), bytes), i % 2 == 0});
    }
    ASSERT_EQ(events.GetSize(), expected.size());
    EXPECT_TRUE(ValuesOf(events) == expected);

    events.DeleteAll();
    EXPECT_EQ(events.GetSize(), 0u);
    ASSERT_EQ(events.AddEvent(7, 0, nullptr), 1);
    EXPECT_TRUE(ValuesOf(events) == (std::vector<CRecordValue>{{7, {}, false}}));
}

// With the image adopted, a SysEx whose body lies in it is kept there: its status goes over the
// last byte of the length field. A body at the image's first byte has no such byte and is copied,
// as is anything from outside; plain bytes that lie in the image are kept where they are.
TEST(SongEventArray, AdoptedImageKeepsMessagesInPlace)
{
    // delta, F0, length 5, body; delta, F7, length 3, body
    const CBytes file = HexBytes("00 F0 05 43 10 4C 00 F7 00 F7 03 01 02 F7");
    auto image = std::make_unique<uint8_t[]>(file.size());
    std::memcpy(image.get(), file.data(), file.size());
    const uint8_t* begin = image.get();
    CSongEventArray events;
    ASSERT_TRUE(events.AdoptImage(image, file.size()));
    EXPECT_EQ(image, nullptr);

    const CBytes outside = HexBytes("41 10 42 F7");
    ASSERT_EQ(events.AddSysEx(0, 0xF0, begin + 3, 5), 1);
    ASSERT_EQ(events.AddEvent(1, 3, begin + 11, true), 1);
    ASSERT_EQ(events.AddSysEx(2, 0xF0, begin, 2), 1);
    ASSERT_EQ(events.AddSysEx(3, 0xF0, outside.data(), 4), 1);
    ASSERT_EQ(events.AddEvent(4, 0, nullptr), 1);

    const std::vector<CRecordValue> expected{{0, HexBytes("F0 43 10 4C 00 F7"), false},
                                             {1, HexBytes("01 02 F7"), true},
                                             {2, HexBytes("F0 00 F0"), false},
                                             {3, HexBytes("F0 41 10 42 F7"), false},
                                             {4, {}, false}};
    EXPECT_TRUE(ValuesOf(events) == expected);
    EXPECT_EQ(events.GetAt(0).m_pData, begin + 2);
    EXPECT_EQ(events.GetAt(1).m_pData, begin + 11);
    EXPECT_FALSE(Inside(events.GetAt(2).m_pData, begin, file.size()));
    EXPECT_FALSE(Inside(events.GetAt(3).m_pData, begin, file.size()));

    // Only into an empty array, so that no record's place changes.
    auto second = std::make_unique<uint8_t[]>(16);
    EXPECT_FALSE(events.AdoptImage(second, 16));
    EXPECT_NE(second, nullptr);
}

// After loading, an image the records use less than half of is dropped for copies of what they
// use, unless it is small; one they use most of stays. Either way the records read the same.
TEST(SongEventArray, TrimImageKeepsRecordsAndDropsAMostlyUnusedImage)
{
    struct CCase
    {
        size_t m_nImage;
        bool m_bKept;
    };
    for (const CCase c : {CCase{12, true}, CCase{40000, true}, CCase{200000, false}}) {
        CBytes file(c.m_nImage, 0x11);
        const CBytes head = HexBytes("00 F0 07 41 10 42 12 40 00 F7 00 00");
        std::copy(head.begin(), head.end(), file.begin());
        auto image = std::make_unique<uint8_t[]>(file.size());
        std::memcpy(image.get(), file.data(), file.size());
        const uint8_t* begin = image.get();
        CSongEventArray events;
        ASSERT_TRUE(events.AdoptImage(image, file.size()));
        ASSERT_EQ(events.AddSysEx(0, 0xF0, begin + 3, 7), 1);
        const CBytes copied = HexBytes("F0 7E 7F 06 01 F7");
        ASSERT_EQ(events.AddEvent(5, static_cast<uint32_t>(copied.size()), copied.data()), 1);
        ASSERT_EQ(events.AddEvent(9, 0, nullptr), 1);
        const std::vector<CRecordValue> before = ValuesOf(events);

        events.TrimImage();

        EXPECT_TRUE(ValuesOf(events) == before) << c.m_nImage;
        EXPECT_EQ(Inside(events.GetAt(0).m_pData, begin, file.size()), c.m_bKept) << c.m_nImage;
    }
}

TEST(SongEventArray, RecordLongerThanTheLengthFieldHoldsIsRefused)
{
    CSongEventArray events;
    const uint8_t byte = 0xF0;
    EXPECT_THROW((void)events.AddEvent(0, CSongEventArray::kMaxLength + 1, &byte), std::length_error);
    EXPECT_EQ(events.GetSize(), 0u);
}
