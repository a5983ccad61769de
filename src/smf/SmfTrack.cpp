#include "smf/SmfTrack.h"

#include <cstring>

#include "smf/Vlq.h"

namespace {
constexpr size_t kChunkHeaderSize = 8;

bool IsTrackTag(const uint8_t* p)
{
    return std::memcmp(p, "MTrk", 4) == 0;
}

uint32_t ReadBe32(const uint8_t* p)
{
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

// FF 2F and a length of 0 at p; the length's look-ahead stops at imageEnd.
bool IsEndOfTrackAt(const uint8_t* p, const uint8_t* imageEnd)
{
    uint32_t length = 0;
    int nBytes = 0;
    return p[0] == 0xFF && p[1] == 0x2F && ReadVlqBounded(p + 2, imageEnd, length, nBytes) && length == 0;
}
} // namespace

bool CSmfTrack::Open(const uint8_t* from, const uint8_t* limit)
{
    m_pChunk = from;
    m_pPos = from;
    m_pEnd = limit;
    if (!FindChunk())
        return false;
    m_pChunk = m_pPos;

    const uint8_t* first = m_pChunk + kChunkHeaderSize;
    const uint32_t declared = ReadBe32(m_pChunk + 4);
    // Compared as sizes, so a length that points past the image never forms a pointer there.
    const bool declaredFits = declared >= 3 && declared <= static_cast<size_t>(limit - first);
    if (declaredFits && IsEndOfTrackAt(first + declared - 3, limit))
        m_pEnd = first + declared;
    else
        ScanForEnd();
    return Rewind();
}

bool CSmfTrack::FindChunk()
{
    for (const uint8_t* p = m_pPos; static_cast<size_t>(m_pEnd - p) >= kChunkHeaderSize; ++p) {
        if (IsTrackTag(p)) {
            m_pPos = p;
            return true;
        }
    }
    return false;
}

void CSmfTrack::ScanForEnd()
{
    const uint8_t* q = m_pChunk + kChunkHeaderSize;
    while (m_pEnd - q >= 3) {
        if (m_pEnd - q >= static_cast<ptrdiff_t>(kChunkHeaderSize) && IsTrackTag(q))
            break;
        if (IsEndOfTrackAt(q, m_pEnd)) {
            q += 3;
            break;
        }
        ++q;
    }
    // Without a stop the scan leaves the image's last two bytes outside the track.
    m_pEnd = q;
}

bool CSmfTrack::Rewind()
{
    m_time = 0;
    m_pPos = m_pChunk + kChunkHeaderSize;
    uint32_t delta = 0;
    return IsExhausted() || ReadDelta(delta);
}

bool CSmfTrack::ReadDelta(uint32_t& delta)
{
    if (!ReadVlq(m_pPos, m_pEnd, delta))
        return false;
    // Unsigned addition: the running time wraps instead of overflowing.
    m_time = static_cast<int32_t>(static_cast<uint32_t>(m_time) + delta);
    return true;
}
