#pragma once
// What the reader produces: one timed message of a song, and the array that holds a song's
// records and their bytes.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// A record as the array hands it out: the bytes are borrowed from the array and stay valid until
// it is emptied or destroyed. A record with no bytes (length 0, no data) is the end record: it
// marks the end of its song.
struct CSongEvent
{
    uint32_t m_time = 0xFFFFFFFFu;    // ticks at 96 per quarter note from the start of the song
    uint32_t m_length = 0;            // number of message bytes; 0 in the end record
    const uint8_t* m_pData = nullptr; // the bytes exactly as they are sent; null when length is 0
    // The message goes on in the song's next record: a SysEx stored as packets, each sent at its
    // own time. The message counts as sent once its last packet (the record without it) was.
    bool m_bMore = false;
};

// The bytes of all records live in few large blocks, and each record is 12 bytes pointing into
// them: a song of ten million short messages then costs its bytes and little more. A loader may
// hand over the file's image; messages whose bytes lie in it are then kept there, not copied.
class CSongEventArray
{
  public:
    static constexpr uint32_t kMaxLength = 0x7FFFFFFFu; // longest record

    CSongEventArray() = default;
    CSongEventArray(const CSongEventArray&) = delete;
    CSongEventArray& operator=(const CSongEventArray&) = delete;

    // Appends a record of length bytes from data (not read when length is 0). The bytes are
    // copied, unless they lie in the adopted image. more: the message goes on in the next record.
    // Always returns 1; throws std::bad_alloc when out of memory and std::length_error when the
    // record is longer than kMaxLength or the song's bytes would pass 4 GiB.
    int AddEvent(uint32_t time, uint32_t length, const uint8_t* data, bool more = false);
    // Appends a record of the status byte followed by bodyLength bytes from body. When the body
    // lies in the adopted image, just after the event's length field, the status is written over
    // the field's last byte and the record points there: no copy. Otherwise as AddEvent.
    int AddSysEx(uint32_t time, uint8_t status, const uint8_t* body, uint32_t bodyLength, bool more = false);

    // Takes the image a song is read from (size bytes), so that AddEvent and AddSysEx can keep
    // bytes that lie in it where they are. Only into an empty array; false (image not taken)
    // otherwise. The caller must not read the image through other pointers as anything but what
    // it was (AddSysEx rewrites the last byte of length fields).
    bool AdoptImage(std::unique_ptr<uint8_t[]>& image, size_t size);
    // The same for an image whose memory the array shares with others' (a slice of a larger
    // block): the array holds its part of the ownership until it is emptied or destroyed.
    bool AdoptImage(std::shared_ptr<uint8_t[]>& image, size_t size);
    // Once loading is over: when the records use less than half of the adopted image (and that
    // saves at least 64 KiB), copies their bytes into a block of their own and frees the image, so that a
    // file of mostly other events does not stay in memory. No-op without an image.
    void TrimImage();

    // Deletes every record and its bytes and leaves the array empty.
    void DeleteAll();

    [[nodiscard]] size_t GetSize() const { return m_nRecords; }
    [[nodiscard]] CSongEvent GetAt(size_t index) const;
    // Bytes the records hold in copy blocks, beside the adopted image: what loading copied.
    [[nodiscard]] uint64_t GetCopiedBytes() const;

  private:
    struct CRecord
    {
        uint32_t m_time;
        uint32_t m_lengthMore; // length in the low 31 bits, "more" in the top bit
        uint32_t m_offset;     // of the first byte in the song's byte space
    };
    // The byte space: the image (when adopted) at offset 0, then the copy blocks, in order.
    struct CBlock
    {
        uint64_t m_start = 0;
        size_t m_size = 0;
        size_t m_used = 0;
        std::shared_ptr<uint8_t[]> m_pBytes;
    };
    static constexpr size_t kSegmentShift = 16; // records per segment: 65536 (768 KiB)
    static constexpr size_t kBlockSize = size_t{1} << 20;
    static constexpr uint32_t kMoreBit = 0x80000000u;
    static constexpr size_t kTrimAtLeast = 64 * 1024; // what dropping an image must save

    [[nodiscard]] const CRecord& Record(size_t index) const
    {
        return m_segments[index >> kSegmentShift][index & ((size_t{1} << kSegmentShift) - 1)];
    }
    [[nodiscard]] CRecord& Record(size_t index)
    {
        return m_segments[index >> kSegmentShift][index & ((size_t{1} << kSegmentShift) - 1)];
    }
    [[nodiscard]] bool CanAdopt(const void* image, size_t size) const;
    void Append(uint32_t time, uint32_t length, uint64_t offset, bool more);
    // Room for length bytes in the last copy block (a new block when needed); its offset.
    uint64_t Reserve(size_t length, uint8_t*& where);
    [[nodiscard]] const uint8_t* Locate(uint32_t offset) const;
    [[nodiscard]] bool InImage(const uint8_t* p, size_t length) const;

    // Full segments hold 65536 records; the first grows to that size as records come, so that a
    // song of a few records costs a few records. No segment moves once full.
    std::vector<std::vector<CRecord>> m_segments;
    size_t m_nRecords = 0;
    std::vector<CBlock> m_blocks; // m_blocks[0] is the image when m_bImage
    bool m_bImage = false;
};
