#pragma once
// One timed message of a song, and the owning array of a song's records.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// A record with no bytes (length 0, no block) is the end record: it marks the end of its song.
struct CSongEvent
{
    uint32_t m_time = 0xFFFFFFFFu;        // ticks at 96 per quarter note from the start of the song
    uint32_t m_length = 0;                // number of message bytes; 0 in the end record
    std::unique_ptr<uint8_t[]> m_pData;   // the bytes exactly as they are sent; null when length is 0
    // The message goes on in the song's next record: a SysEx stored as packets, each sent at its
    // own time. The message counts as sent once its last packet (the record without it) was.
    bool m_bMore = false;
};

class CSongEventArray
{
public:
    CSongEventArray() = default;
    CSongEventArray(const CSongEventArray&) = delete;
    CSongEventArray& operator=(const CSongEventArray&) = delete;

    // Appends a record with its own copy of length bytes from data; data is not read when
    // length is 0. more: the message goes on in the next record. Always returns 1.
    int AddEvent(uint32_t time, uint32_t length, const uint8_t* data, bool more = false);
    // Deletes every record and leaves the array empty.
    void DeleteAll();

    [[nodiscard]] size_t GetSize() const { return m_records.size(); }
    [[nodiscard]] const CSongEvent& GetAt(size_t index) const { return *m_records[index]; }

private:
    std::vector<std::unique_ptr<CSongEvent>> m_records;
};
