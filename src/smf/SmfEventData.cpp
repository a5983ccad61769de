#include "smf/SmfEventData.h"

uint8_t* CSmfEventData::Allocate(uint8_t kind, int32_t length)
{
    m_kind = kind;
    m_pData = std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(length));
    m_length = length;
    return m_pData.get();
}

void CSmfEventData::Clear()
{
    m_pData.reset();
    m_length = 0;
}
