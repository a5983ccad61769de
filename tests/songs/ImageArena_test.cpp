#include "songs/ImageArena.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

struct CFilled
{
    std::shared_ptr<uint8_t[]> m_slice;
    size_t m_size;
    uint8_t m_byte;
};

// Slices of one block, and one large enough for a block of its own, each filled with its own
// byte: none may overlap another, and all stay readable once the arena is gone.
TEST(ImageArena, SlicesKeepTheirBytesApartAndOutliveTheArena)
{
    std::vector<CFilled> filled;
    {
        CImageArena arena;
        const size_t sizes[] = {1, 100, 4097, 20u << 20, 3};
        uint8_t byte = 1;
        for (const size_t size : sizes) {
            CFilled f{arena.Take(size), size, byte++};
            std::memset(f.m_slice.get(), f.m_byte, f.m_size);
            filled.push_back(std::move(f));
        }
    }
    for (const CFilled& f : filled) {
        const std::vector<uint8_t> want(f.m_size, f.m_byte);
        EXPECT_EQ(std::memcmp(f.m_slice.get(), want.data(), f.m_size), 0) << f.m_size << " bytes";
    }
}

// A file refused, or one whose song copied out what it keeps, frees the slice taken last: the
// next file's image takes those bytes again instead of leaving a hole. A slice freed under a
// later one stays a hole, and with every slice freed the block starts over.
TEST(ImageArena, TheSliceTakenLastIsTakenAgainOnceFreed)
{
    CImageArena arena;
    auto first = arena.Take(100);
    const uint8_t* const start = first.get();
    auto second = arena.Take(200);
    const uint8_t* const freed = second.get();
    second.reset();
    auto third = arena.Take(50);
    EXPECT_EQ(third.get(), freed);

    first.reset();
    auto fourth = arena.Take(10);
    EXPECT_GE(fourth.get(), third.get() + 50);

    third.reset();
    fourth.reset();
    EXPECT_EQ(arena.Take(10).get(), start);
}

} // namespace
