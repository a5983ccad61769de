#pragma once
// The bytes a handler reads for one SysEx, F7 or meta event, owned while the event is handled.

#include <cstdint>
#include <memory>

class CSmfEventData
{
public:
    uint8_t m_kind = 0;                   // status byte (F0 or F7), or a meta event's type
    int32_t m_length = 0;                 // number of bytes in m_pData
    std::unique_ptr<uint8_t[]> m_pData;   // none when m_length is 0

    // Frees the old block and makes one of length bytes (length > 0) for the caller to fill.
    [[nodiscard]] uint8_t* Allocate(uint8_t kind, int32_t length);
    // Frees the block: no bytes kept.
    void Clear();
};
