#include "smf/SmfEventData.h"

uint8_t* CSmfEventData::Allocate(uint8_t kind, int32_t length)
{
    m_kind = kind;
    m_pSource = nullptr;
    const auto size = static_cast<size_t>(length);
    if (m_pData == nullptr || size > m_capacity) {
        m_pData = std::make_unique_for_overwrite<uint8_t[]>(size);
        m_capacity = size;
    }
    m_length = length;
    return m_pData.get();
}

void CSmfEventData::SetSysEx(uint8_t status, const uint8_t* body, int32_t bodyLength)
{
    m_kind = status;
    m_length = bodyLength + 1;
    m_pSource = body;
}

void CSmfEventData::Clear()
{
    m_length = 0;
    m_pSource = nullptr;
}
