#pragma once
// The bytes a handler reads for one SysEx, F7 or meta event, valid while the event is handled: a
// meta event's copied, a SysEx or F7 event's where they lie in the image.

#include <cstddef>
#include <cstdint>
#include <memory>

class CSmfEventData
{
  public:
    uint8_t m_kind = 0; // status byte (F0 or F7), or a meta event's type
    // Meta events: the number of bytes in m_pData. SysEx and F7 events: the status and the bytes
    // after the length field, m_length - 1 of them at m_pSource.
    int32_t m_length = 0;
    std::unique_ptr<uint8_t[]> m_pData; // meta events: its first m_length bytes are the event's
    // SysEx and F7 events: where the bytes after the status lie in the image, just after the
    // event's length field. Not copied: reading a file moves each byte once, and a song that
    // holds the image keeps them there.
    const uint8_t* m_pSource = nullptr;

    // Gives a block of length bytes (length > 0) for the caller to fill; the block of an earlier
    // event is reused when it is large enough, so that reading allocates once, not per event.
    [[nodiscard]] uint8_t* Allocate(uint8_t kind, int32_t length);
    // A SysEx or F7 event: its status and the bodyLength bytes at body, in the image.
    void SetSysEx(uint8_t status, const uint8_t* body, int32_t bodyLength);
    // No bytes kept.
    void Clear();

  private:
    size_t m_capacity = 0;
};
