#pragma once
// Bytes as the core holds them (std::string, NULs kept) from the bytes Qt holds them in.

#include <QByteArray>
#include <string>

inline std::string ToBytes(const QByteArray& bytes)
{
    return {bytes.constData(), static_cast<size_t>(bytes.size())};
}
