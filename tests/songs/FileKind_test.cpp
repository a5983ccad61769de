#include "songs/FileKind.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

TEST(FileKind, TheSuffixAloneTellsTheKindInAnyLetterCase)
{
    const std::pair<std::string, EFileKind> cases[] = {
        {"bank.mid", EFileKind::Mid},
        {"BANK.MID", EFileKind::Mid},
        {"b.MiD", EFileKind::Mid},
        {"bank.syx", EFileKind::Syx},
        {"B.Syx", EFileKind::Syx},
        {".syx", EFileKind::Syx},
        {"bank.midi", EFileKind::None},
        {"mid", EFileKind::None},
        {"bank.mid.txt", EFileKind::None},
        {"", EFileKind::None},
        // Only ASCII letters fold: "\xc3\x8d" is a capital I with an accent, not an I.
        {"bank.m\xc3\x8d"
         "d",
         EFileKind::None},
    };
    for (const auto& [name, kind] : cases) {
        EXPECT_EQ(FileKindOf(name), kind) << name;
    }
}
