#pragma once
// What a send prints of each message the output took: a JSON line with every byte, or a
// readable line that shortens long data ("f0 43 10 4c 00 00 ... f7 (1,024 bytes)").

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "MessageLog.h"

class CSongList;

// A message's bytes as a terminal line shows them: whole up to 16 bytes, else its first bytes,
// its last one and its length.
[[nodiscard]] std::string ShortHex(const std::vector<uint8_t>& bytes);

// Prints the log's messages, taking each one's file, and its bytes where the log kept none,
// from the song list: the k-th message the output took is the list's k-th message.
class CMessagePrinter
{
  public:
    // joined: the output takes a SysEx stored as packets joined. list must outlive the printer.
    CMessagePrinter(CMessageLog& log, const CSongList& list, int firstSong, bool joined, bool json,
                    std::ostream& out)
        : m_log(log), m_messages(list, firstSong, joined), m_bJson(json), m_out(out)
    {}

    // runStartMs: the clock's reading when the run started; lines count from there.
    void PrintNew(uint32_t runStartMs);

  private:
    CMessageLog& m_log;
    CListMessages m_messages;
    bool m_bJson;
    std::ostream& m_out;
};
