#pragma once
// Finds and checks the header chunk ("MThd") of an SMF image held in memory. One reader serves
// one load. Positions point into the image, which the reader neither copies nor owns.

#include <cstddef>
#include <cstdint>
#include <string>

class CSmfReader
{
  public:
    CSmfReader() = default;
    virtual ~CSmfReader() = default;
    CSmfReader(const CSmfReader&) = delete;
    CSmfReader& operator=(const CSmfReader&) = delete;

    const uint8_t* m_pBegin = nullptr;  // first byte of the image
    const uint8_t* m_pPos = nullptr;    // search position; after Parse, the first byte after the header chunk
    const uint8_t* m_pEnd = nullptr;    // one past the image's last byte
    const uint8_t* m_pHeader = nullptr; // the "MThd" found
    std::string m_strFailure;           // why Parse refused the image

    // Sets the image: begin, read position and end.
    void SetImage(const uint8_t* begin, size_t size);
    // Searches the image from its start for the header, checks it, steps past it and returns
    // OnHeader. False (with m_strFailure) when no valid header lies in the image.
    [[nodiscard]] bool Parse();
    // The first "MThd" at or after m_pPos with 14 bytes from it to the end, checked: length at
    // least 6, format 0 or 1, division 1 to 32767 ticks per quarter note. Later ones are never tried.
    [[nodiscard]] bool FindHeader();
    // Called once a valid header is found, m_pPos just after it. The base accepts.
    [[nodiscard]] virtual bool OnHeader() { return true; }

    // Fields of the header found.
    [[nodiscard]] uint16_t GetFormat() const;
    [[nodiscard]] uint16_t GetTrackCount() const;
    [[nodiscard]] uint16_t GetDivision() const;
};
