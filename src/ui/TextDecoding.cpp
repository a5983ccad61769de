/*
 * Decodes bytes of unknown encoding by trying the strict reading first: the text is cut at its
 * first NUL, checked as UTF-8, and otherwise mapped byte by byte through a fixed table, which
 * cannot fail.
 */
#include "ui/TextDecoding.h"

#include <array>
#include <cstdint>

namespace {
// 0x80..0x9F of Windows-1252; the undefined slots keep their byte value.
constexpr std::array<char16_t, 32> kHighControls = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};
} // namespace

bool TextDecoding::IsValidUtf8(std::string_view bytes)
{
    size_t i = 0;
    const size_t n = bytes.size();
    while (i < n) {
        const auto lead = static_cast<uint8_t>(bytes[i]);
        if (lead < 0x80) {
            ++i;
            continue;
        }
        size_t extra = 0;
        uint8_t low = 0x80; // allowed range of the first continuation byte
        uint8_t high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            extra = 1;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            extra = 2;
            if (lead == 0xE0)
                low = 0xA0; // overlong below U+0800
            if (lead == 0xED)
                high = 0x9F; // UTF-16 surrogates
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            extra = 3;
            if (lead == 0xF0)
                low = 0x90; // overlong below U+10000
            if (lead == 0xF4)
                high = 0x8F; // past U+10FFFF
        } else {
            return false; // continuation byte, overlong C0/C1 lead, or F5..FF
        }
        // Bounds the reads below: E2 with one byte after it gives n - i = 2 and extra = 2, so the
        // cut-off sequence is refused.
        if (n - i <= extra)
            return false;
        const auto first = static_cast<uint8_t>(bytes[i + 1]);
        // Only this byte has a narrowed range: E0 80 fails because 80 is below A0, while E0 A0 80
        // passes as U+0800.
        if (first < low || first > high)
            return false;
        for (size_t k = 2; k <= extra; ++k) {
            const auto next = static_cast<uint8_t>(bytes[i + k]);
            if (next < 0x80 || next > 0xBF)
                return false;
        }
        i += extra + 1;
    }
    return true;
}

QString TextDecoding::FromWindows1252(std::string_view bytes)
{
    QString text;
    text.reserve(static_cast<qsizetype>(bytes.size()));
    for (const char c : bytes) {
        // Where char is signed, 0x93 would be negative and miss the range test; as unsigned it
        // picks slot 19, U+201C.
        const auto b = static_cast<uint8_t>(c);
        if (b >= 0x80 && b <= 0x9F)
            text.append(QChar(kHighControls[b - 0x80]));
        else
            text.append(QChar(static_cast<char16_t>(b))); // the rest is ISO 8859-1
    }
    return text;
}

QString TextDecoding::DecodeForDisplay(std::string_view bytes)
{
    const size_t nul = bytes.find('\0');
    if (nul != std::string_view::npos)
        bytes = bytes.substr(0, nul);
    // The choice covers the whole text: one stray E9 after a valid C3 A9 sends all three bytes to
    // Windows-1252, and the pair then shows as two characters.
    if (IsValidUtf8(bytes))
        return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
    return FromWindows1252(bytes);
}
