#pragma once
// One Standard MIDI File reduced to what the sender needs.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "smf/SongEvent.h"

class CImageArena;

class CSong
{
  public:
    std::string m_strName;      // every byte of the first name text, NULs included
    std::string m_strCopyright; // every byte of the first copyright text
    uint32_t m_tickRate = 0;    // the song's own rate, set by a successful load
    CSongEventArray m_events;
    std::string m_strFileName; // bare file name as listed; set by the song list
    // What the loader warns about (a SysEx sent as stored without its F7, a status byte inside a
    // continuation packet), one line each, in the order of the messages they are about.
    std::vector<std::string> m_warnings;
    // For each warning, the first record of the message it is about (CMessageWalk hands them out
    // with their messages).
    std::vector<size_t> m_warningRecords;

    // Reads the file at path whole and loads it into events (normally m_events). 1 when loaded,
    // 0 when refused; then pReason, when given, receives a short text saying why. Records stored
    // before a refusal stay in events. With an arena, the image is read into a slice of it.
    [[nodiscard]] int Load(const std::string& path, CSongEventArray& events, std::string* pReason = nullptr,
                           CImageArena* pArena = nullptr);
    // Reads the file at path whole into image (size bytes): 1 when read, 0 when it cannot be
    // opened or read, is no regular file or is too large (then pReason says why). Never blocks
    // on a FIFO or device. With look, the file is read in pieces and look is shown the bytes
    // read so far after each one; when it returns false the reading stops there, and size is
    // the count read (image still has room for the whole file, but only that much is touched).
    [[nodiscard]] static int ReadFile(const std::string& path, std::unique_ptr<uint8_t[]>& image,
                                      size_t& size, std::string* pReason = nullptr,
                                      const std::function<bool(const uint8_t*, size_t)>& look = {});
    // The same from an image already in memory (the file's bytes); the image is not kept.
    [[nodiscard]] int LoadImage(const uint8_t* begin, size_t size, CSongEventArray& events,
                                std::string* pReason = nullptr);
};
