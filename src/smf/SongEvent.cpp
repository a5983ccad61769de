#include "smf/SongEvent.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <stdexcept>

namespace {
constexpr uint64_t kByteSpace = uint64_t{1} << 32; // offsets are 32-bit
}

int CSongEventArray::AddEvent(uint32_t time, uint32_t length, const uint8_t* data, bool more)
{
    if (length > kMaxLength)
        throw std::length_error("message longer than 2 GiB");
    if (length == 0) {
        Append(time, 0, 0, more);
        return 1;
    }
    if (InImage(data, length)) {
        Append(time, length, static_cast<uint64_t>(data - m_blocks[0].m_pBytes.get()), more);
        return 1;
    }
    uint8_t* where = nullptr;
    const uint64_t offset = Reserve(length, where);
    std::memcpy(where, data, length);
    Append(time, length, offset, more);
    return 1;
}

int CSongEventArray::AddSysEx(uint32_t time, uint8_t status, const uint8_t* body, uint32_t bodyLength,
                              bool more)
{
    if (bodyLength >= kMaxLength)
        throw std::length_error("message longer than 2 GiB");
    // The byte before the body is the last byte of the event's length field, which nothing reads
    // again once the event has been read: the status goes there, and the message lies whole.
    if (bodyLength != 0 && InImage(body, bodyLength) && body != m_blocks[0].m_pBytes.get()) {
        const auto offset = static_cast<size_t>(body - m_blocks[0].m_pBytes.get()) - 1;
        m_blocks[0].m_pBytes[offset] = status;
        Append(time, bodyLength + 1, offset, more);
        return 1;
    }
    uint8_t* where = nullptr;
    const uint64_t offset = Reserve(size_t{bodyLength} + 1, where);
    where[0] = status;
    if (bodyLength != 0)
        std::memcpy(where + 1, body, bodyLength);
    Append(time, bodyLength + 1, offset, more);
    return 1;
}

bool CSongEventArray::CanAdopt(const void* image, size_t size) const
{
    return m_nRecords == 0 && m_blocks.empty() && image != nullptr && size != 0 && size < kByteSpace;
}

bool CSongEventArray::AdoptImage(std::unique_ptr<uint8_t[]>& image, size_t size)
{
    // Checked before the image is moved: a refused one stays the caller's.
    if (!CanAdopt(image.get(), size))
        return false;
    std::shared_ptr<uint8_t[]> shared = std::move(image);
    return AdoptImage(shared, size);
}

bool CSongEventArray::AdoptImage(std::shared_ptr<uint8_t[]>& image, size_t size)
{
    if (!CanAdopt(image.get(), size))
        return false;
    CBlock block;
    block.m_size = size;
    block.m_used = size;
    block.m_pBytes = std::move(image);
    m_blocks.push_back(std::move(block));
    m_bImage = true;
    return true;
}

void CSongEventArray::TrimImage()
{
    if (!m_bImage)
        return;
    size_t used = 0;
    for (size_t i = 0; i < m_nRecords; ++i) {
        const CRecord& r = Record(i);
        if ((r.m_lengthMore & ~kMoreBit) != 0 && r.m_offset < m_blocks[0].m_size)
            used += r.m_lengthMore & ~kMoreBit;
    }
    // A small image costs less than the copies' own block would.
    if (used >= m_blocks[0].m_size / 2 || m_blocks[0].m_size - used < kTrimAtLeast)
        return;
    // Copy every record's bytes anew, in order, then drop the image and the old blocks: the
    // byte space then starts at the first new block.
    std::vector<CBlock> old = std::move(m_blocks);
    m_blocks.clear();
    m_bImage = false;
    // One block of exactly the bytes kept.
    CBlock block;
    block.m_size = std::max<size_t>(used, 1);
    block.m_pBytes = std::make_unique_for_overwrite<uint8_t[]>(block.m_size);
    m_blocks.push_back(std::move(block));
    const auto locate = [&old](uint32_t offset) {
        const auto it = std::upper_bound(old.begin(), old.end(), uint64_t{offset},
                                         [](uint64_t o, const CBlock& b) { return o < b.m_start; });
        const CBlock& source = *(it - 1);
        return source.m_pBytes.get() + (offset - source.m_start);
    };
    for (size_t i = 0; i < m_nRecords; ++i) {
        CRecord& r = Record(i);
        const uint32_t length = r.m_lengthMore & ~kMoreBit;
        if (length == 0)
            continue;
        uint8_t* where = nullptr;
        const uint64_t offset = Reserve(length, where);
        std::memcpy(where, locate(r.m_offset), length);
        r.m_offset = static_cast<uint32_t>(offset);
    }
}

void CSongEventArray::DeleteAll()
{
    m_segments.clear();
    m_nRecords = 0;
    m_blocks.clear();
    m_bImage = false;
}

CSongEvent CSongEventArray::GetAt(size_t index) const
{
    const CRecord& r = Record(index);
    CSongEvent event;
    event.m_time = r.m_time;
    event.m_length = r.m_lengthMore & ~kMoreBit;
    event.m_bMore = (r.m_lengthMore & kMoreBit) != 0;
    event.m_pData = event.m_length == 0 ? nullptr : Locate(r.m_offset);
    return event;
}

void CSongEventArray::Append(uint32_t time, uint32_t length, uint64_t offset, bool more)
{
    const size_t slot = m_nRecords & ((size_t{1} << kSegmentShift) - 1);
    if (slot == 0) {
        m_segments.emplace_back();
        if (m_segments.size() > 1)
            m_segments.back().reserve(size_t{1} << kSegmentShift);
    }
    m_segments.back().push_back(
        CRecord{time, length | (more ? kMoreBit : 0u), static_cast<uint32_t>(offset)});
    ++m_nRecords;
}

uint64_t CSongEventArray::Reserve(size_t length, uint8_t*& where)
{
    if (m_blocks.empty() || m_blocks.back().m_size - m_blocks.back().m_used < length) {
        const uint64_t start = m_blocks.empty() ? 0 : m_blocks.back().m_start + m_blocks.back().m_size;
        // 4 KiB first, doubling up to 1 MiB: a song of few copied bytes holds little.
        const size_t size =
            std::max(length, std::min(kBlockSize, size_t{4096} << std::min<size_t>(m_blocks.size(), 8)));
        // A record's offset is 32-bit; a block may end past 4 GiB only by its unused tail.
        if (start >= kByteSpace)
            throw std::length_error("song holds more than 4 GiB");
        CBlock block;
        block.m_start = start;
        block.m_size = size;
        // Pages of the block not yet written take no memory.
        block.m_pBytes = std::make_unique_for_overwrite<uint8_t[]>(size);
        m_blocks.push_back(std::move(block));
    }
    CBlock& block = m_blocks.back();
    where = block.m_pBytes.get() + block.m_used;
    const uint64_t offset = block.m_start + block.m_used;
    if (offset >= kByteSpace)
        throw std::length_error("song holds more than 4 GiB");
    block.m_used += length;
    return offset;
}

const uint8_t* CSongEventArray::Locate(uint32_t offset) const
{
    if (m_blocks.size() == 1)
        return m_blocks[0].m_pBytes.get() + offset;
    const auto it = std::upper_bound(m_blocks.begin(), m_blocks.end(), uint64_t{offset},
                                     [](uint64_t o, const CBlock& b) { return o < b.m_start; });
    const CBlock& block = *(it - 1);
    return block.m_pBytes.get() + (offset - block.m_start);
}

bool CSongEventArray::InImage(const uint8_t* p, size_t length) const
{
    if (!m_bImage)
        return false;
    const CBlock& image = m_blocks[0];
    const auto begin = reinterpret_cast<uintptr_t>(image.m_pBytes.get());
    const auto at = reinterpret_cast<uintptr_t>(p);
    return at >= begin && at - begin <= image.m_size && length <= image.m_size - (at - begin);
}

uint64_t CSongEventArray::GetCopiedBytes() const
{
    uint64_t copied = 0;
    for (size_t i = m_bImage ? 1 : 0; i < m_blocks.size(); ++i) {
        copied += m_blocks[i].m_used;
    }
    return copied;
}
