#pragma once
// The kinds of file a song list loads, told by the name's suffix: the one table the folder scan,
// the loader of single files (inspect, send FILE...) and the window's drop all use.

#include <span>
#include <string_view>

enum class EFileKind
{
    None, // not a file the list loads
    Mid,  // a Standard MIDI File
    Syx,  // raw SysEx messages back to back
};

struct CFileKindInfo
{
    EFileKind m_kind;
    const char* m_szSuffix; // lower case, with its dot
};

// Every kind the list loads, in the order a folder's kinds are preferred.
[[nodiscard]] std::span<const CFileKindInfo> FileKinds();
// The kind of a file named name: its last four bytes, ASCII letters in any case (a byte of a
// multibyte UTF-8 character is never folded), against each suffix.
[[nodiscard]] EFileKind FileKindOf(std::string_view name);
