#pragma once
// How the windows turn the bytes of names, copyrights, file and device names into text.
// MIDI files carry no encoding: modern tools write UTF-8, older ones a Windows code page.

#include <QString>
#include <string_view>

namespace TextDecoding {
// True when bytes is well-formed UTF-8 (no overlong forms, no surrogates, nothing past U+10FFFF,
// no cut-off sequence). The empty text is valid.
[[nodiscard]] bool IsValidUtf8(std::string_view bytes);

// Windows-1252, every byte kept: the five bytes the code page leaves undefined become the C1
// control characters of the same value, so no byte is lost.
[[nodiscard]] QString FromWindows1252(std::string_view bytes);

// The text a window shows for bytes: up to the first NUL (as a native text control shows it),
// read as UTF-8 when that part is valid UTF-8, else as Windows-1252.
[[nodiscard]] QString DecodeForDisplay(std::string_view bytes);
} // namespace TextDecoding
