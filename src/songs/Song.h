#pragma once
// One Standard MIDI File reduced to what the sender needs.

#include <cstddef>
#include <cstdint>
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
    // What the loader warns about (a SysEx sent as stored without its F7), one line each.
    std::vector<std::string> m_warnings;

    // Reads the file at path whole and loads it into events (normally m_events). 1 when loaded,
    // 0 when refused; then pReason, when given, receives a short text saying why. Records stored
    // before a refusal stay in events. With an arena, the image is read into a slice of it.
    [[nodiscard]] int Load(const std::string& path, CSongEventArray& events, std::string* pReason = nullptr,
                           CImageArena* pArena = nullptr);
    // Reads the file at path whole into image (size bytes): 1 when read, 0 when it cannot be
    // opened or read, is no regular file or is too large (then pReason says why). Never blocks
    // on a FIFO or device.
    [[nodiscard]] static int ReadFile(const std::string& path, std::unique_ptr<uint8_t[]>& image,
                                      size_t& size, std::string* pReason = nullptr);
    // The same from an image already in memory (the file's bytes); the image is not kept.
    [[nodiscard]] int LoadImage(const uint8_t* begin, size_t size, CSongEventArray& events,
                                std::string* pReason = nullptr);
};
