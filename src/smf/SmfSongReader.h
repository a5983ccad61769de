#pragma once
// The reader that song loading sets up: its header opens the builder's tracks.

#include <string>

#include "smf/SmfReader.h"
#include "smf/SongBuilder.h"

class CSmfSongReader : public CSmfReader
{
  public:
    CSongBuilder m_builder;

    // Opens the builder's tracks: the header's track count (every track up to the image's end
    // when it says 0) and its division. False (with m_strFailure) when a track cannot be opened.
    [[nodiscard]] bool OnHeader() override;

    [[nodiscard]] std::string GetName() const { return m_builder.m_strName; }
    [[nodiscard]] std::string GetCopyright() const { return m_builder.m_strCopyright; }
};
