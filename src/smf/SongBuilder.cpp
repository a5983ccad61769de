#include "smf/SongBuilder.h"

#include "smf/SmfEventData.h"
#include "smf/TempoToTickRate.h"
#include "songs/SongEvent.h"

namespace
{
// A stored text counts as empty up to its first NUL, as it reads where it is shown.
void KeepFirstText(std::string& text, const CSmfEventData& data)
{
    if ((text.empty() || text[0] == '\0') && data.m_length > 0)
        text.assign(reinterpret_cast<const char*>(data.m_pData.get()), static_cast<size_t>(data.m_length));
}
}

bool CSongBuilder::Run()
{
    m_time = 0;
    m_strName.clear();
    m_strCopyright.clear();
    m_tickRate = kDefaultTickRate;
    if (m_pEvents == nullptr)
        return false;
    return Merge();
}

bool CSongBuilder::OnSysEx(const CSmfEventData& data)
{
    m_pEvents->AddEvent(GetHandedOnTime(), static_cast<uint32_t>(data.m_length), data.m_pData.get());
    return true;
}

void CSongBuilder::OnName(const CSmfEventData& data)
{
    KeepFirstText(m_strName, data);
}

void CSongBuilder::OnCopyright(const CSmfEventData& data)
{
    KeepFirstText(m_strCopyright, data);
}

void CSongBuilder::OnTempo(uint32_t tickRate)
{
    m_tickRate = tickRate;
}
