#pragma once
// The bytes a handler reads for one SysEx, F7 or meta event, owned while the event is handled.

#include <cstddef>
#include <cstdint>
#include <memory>

class CSmfEventData
{
public:
    uint8_t m_kind = 0;                   // status byte (F0 or F7), or a meta event's type
    int32_t m_length = 0;                 // number of bytes in m_pData
    std::unique_ptr<uint8_t[]> m_pData;   // its first m_length bytes are the event's
    // SysEx and F7 events: where the bytes after the status (m_pData + 1) lie in the image, just
    // after the event's length field, so that a song can keep them there instead of copying.
    const uint8_t* m_pSource = nullptr;

    // Gives a block of length bytes (length > 0) for the caller to fill; the block of an earlier
    // event is reused when it is large enough, so that reading allocates once, not per event.
    [[nodiscard]] uint8_t* Allocate(uint8_t kind, int32_t length);
    // No bytes kept.
    void Clear();

private:
    size_t m_capacity = 0;
};
