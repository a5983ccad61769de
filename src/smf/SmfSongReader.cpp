#include "smf/SmfSongReader.h"

bool CSmfSongReader::OnHeader()
{
    int32_t count = GetTrackCount();
    if (count == 0 || count > CSmfTrackSet::kMaxTracks)
        count = CSmfTrackSet::kMaxTracks;
    if (!m_builder.Open(m_pPos, m_pEnd, count, GetDivision())) {
        m_strFailure = m_builder.m_strFailure;
        return false;
    }
    return true;
}
