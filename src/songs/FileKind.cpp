#include "songs/FileKind.h"

#include <array>
#include <cstddef>

namespace {
constexpr std::array<CFileKindInfo, 2> kKinds{{
    {EFileKind::Mid, ".mid"},
    {EFileKind::Syx, ".syx"},
}};

char FoldAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
} // namespace

std::span<const CFileKindInfo> FileKinds()
{
    return kKinds;
}

EFileKind FileKindOf(std::string_view name)
{
    for (const CFileKindInfo& kind : kKinds) {
        const std::string_view suffix(kind.m_szSuffix);
        if (name.size() < suffix.size()) {
            continue;
        }
        const std::string_view tail = name.substr(name.size() - suffix.size());
        bool same = true;
        for (size_t i = 0; i < suffix.size() && same; ++i) {
            same = FoldAscii(tail[i]) == suffix[i];
        }
        if (same) {
            return kind.m_kind;
        }
    }
    return EFileKind::None;
}
