#include "sender/SongPosition.h"

void CSongPosition::Reset()
{
    *this = CSongPosition{};
}

void CSongPosition::Start(uint32_t tick)
{
    m_bStarted = true;
    m_currentTick = tick;
}

bool CSongPosition::Advance(uint32_t whole)
{
    m_currentTick += whole;
    return m_currentTick >= m_nextTick;
}
