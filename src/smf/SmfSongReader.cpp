#include "smf/SmfSongReader.h"

bool CSmfSongReader::OnHeader()
{
    // A count of 0 reads every track up to the image's end.
    if (!m_builder.Open(m_pPos, m_pEnd, GetTrackCount(), GetDivision())) {
        m_strFailure = m_builder.m_strFailure;
        return false;
    }
    return true;
}
