/*
 * Keeps each record as its own heap object, so a reference from GetAt survives later appends until
 * DeleteAll.
 */
#include "songs/SongEvent.h"

#include <cstring>

int CSongEventArray::AddEvent(uint32_t time, uint32_t length, const uint8_t* data, bool more)
{
    auto record = std::make_unique<CSongEvent>();
    record->m_time = time;
    record->m_length = length;
    record->m_bMore = more;
    // The end record may come with null data, which memcpy must not get even for zero bytes.
    if (length != 0) {
        record->m_pData = std::make_unique<uint8_t[]>(length);
        std::memcpy(record->m_pData.get(), data, length);
    }
    m_records.push_back(std::move(record));
    return 1;
}

void CSongEventArray::DeleteAll()
{
    m_records.clear();
}
