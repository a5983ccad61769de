#include "smf/SmfReader.h"

#include <cstring>

namespace {
constexpr size_t kHeaderChunkSize = 14; // tag, length and the 6 standard bytes

uint16_t ReadBe16(const uint8_t* p)
{
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

// Chunk lengths are unsigned: read as signed, a length past 2 GiB would count as below 6.
uint32_t ReadBe32(const uint8_t* p)
{
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}
} // namespace

void CSmfReader::SetImage(const uint8_t* begin, size_t size)
{
    m_pBegin = begin;
    m_pPos = begin;
    m_pEnd = begin + size;
}

bool CSmfReader::Parse()
{
    m_pPos = m_pBegin;
    if (!FindHeader())
        return false;
    const uint32_t length = ReadBe32(m_pHeader + 4); // at least 6 here
    if (length > static_cast<size_t>(m_pEnd - (m_pHeader + 8))) {
        m_pPos = m_pEnd;
        m_strFailure =
            "no valid MThd header: chunk length " + std::to_string(length) + " runs past the end of the file";
        return false;
    }
    // A longer header chunk is accepted; its extra bytes are skipped.
    m_pPos = m_pHeader + 8 + length;
    return OnHeader();
}

bool CSmfReader::FindHeader()
{
    // memchr for the tag's first byte: a large file without a header is searched at memory speed.
    const uint8_t* p = m_pPos;
    while (static_cast<size_t>(m_pEnd - p) >= kHeaderChunkSize && std::memcmp(p, "MThd", 4) != 0) {
        const void* m = std::memchr(p + 1, 'M', static_cast<size_t>(m_pEnd - p) - kHeaderChunkSize);
        p = m != nullptr ? static_cast<const uint8_t*>(m) : m_pEnd;
    }
    if (static_cast<size_t>(m_pEnd - p) < kHeaderChunkSize) {
        m_strFailure = "no valid MThd header: none found";
        return false;
    }
    m_pHeader = p;
    const char* fault = nullptr;
    if (ReadBe32(p + 4) < 6)
        fault = "chunk length below 6";
    else if (GetFormat() >= 2)
        fault = "format 2 or above";
    else if ((GetDivision() & 0x8000u) != 0)
        fault = "SMPTE time division";
    else if (GetDivision() == 0)
        fault = "division 0";
    if (fault != nullptr) {
        m_strFailure = std::string("no valid MThd header: ") + fault;
        return false;
    }
    return true;
}

uint16_t CSmfReader::GetFormat() const
{
    return ReadBe16(m_pHeader + 8);
}

uint16_t CSmfReader::GetTrackCount() const
{
    return ReadBe16(m_pHeader + 10);
}

uint16_t CSmfReader::GetDivision() const
{
    return ReadBe16(m_pHeader + 12);
}
