#pragma once
// What a send's output took, for the lines `send --json` and the dry run print: each message's
// time, with its bytes and file read back from the song list as the lines are printed.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/System.h"
#include "songs/SysExMessage.h"

class CMidiOutPort;
class CSongList;

// The messages a run over a song list hands its output, in order: each record with bytes, or,
// on an output that takes a SysEx stored as packets joined, each run of packets up to the one
// that ends its message, as the list's cursor and the sender make them.
class CListMessages
{
  public:
    struct CMessage
    {
        int m_nSong = 0;
        size_t m_nFirst = 0; // the message's records: m_nFirst up to and including m_nLast
        size_t m_nLast = 0;
    };

    // list must outlive this object and stay unchanged while it walks.
    CListMessages(const CSongList& list, int firstSong, bool joined);

    // The next message; none once the list's messages are all walked.
    [[nodiscard]] std::optional<CMessage> Next();
    // Whether bytes are exactly the message's.
    [[nodiscard]] bool Holds(const CMessage& message, const uint8_t* bytes, size_t length) const;
    // The message's bytes, and the bare name of its file.
    [[nodiscard]] std::vector<uint8_t> GetBytes(const CMessage& message) const;
    [[nodiscard]] const std::string& GetFileName(const CMessage& message) const;

  private:
    const CSongList& m_list;
    bool m_bJoined;
    int m_nSong;
    std::optional<CMessageWalk> m_walk; // over the song at m_nSong
    CSysExMessage m_message;            // the walk's message under way
    size_t m_nRecord = 0;               // its next record
};

// The messages the output took, each with the clock's time when it was taken (a dry run's
// virtual time, or a real run's). The worker adds, the main loop takes. A message whose bytes
// are those of the list's next message is kept as its time alone: on virtual time the worker
// runs far ahead of the printing, and a copy of every message would double the run's memory.
// Other bytes (the F7 that closes a message cut between packets) are kept as they came.
class CMessageLog
{
  public:
    // What was taken since the last TakeAll, in order.
    class CTaken
    {
      public:
        // Calls on(ms, bytes) for each message in order: bytes points to what the output was
        // given when that is not the list's next message (on may take it), and is null otherwise.
        template <typename F> void ForEach(F&& on)
        {
            uint32_t ms = m_nStartMs;
            auto time = m_times.cbegin();
            auto other = m_other.begin();
            for (size_t i = 0; i < m_nCount; ++i) {
                // The difference from the message before, 7 bits a byte, low bits first.
                uint32_t delta = 0;
                for (unsigned shift = 0;; shift += 7) {
                    const uint8_t byte = *time++;
                    delta |= static_cast<uint32_t>(byte & 0x7F) << shift;
                    if ((byte & 0x80) == 0) {
                        break;
                    }
                }
                ms += delta;
                const bool own = other != m_other.end() && other->first == i;
                on(ms, own ? &(other++)->second : nullptr);
            }
        }

      private:
        friend class CMessageLog;
        uint32_t m_nStartMs = 0; // the time the first difference counts from
        size_t m_nCount = 0;
        // Each time as its difference from the one before (wrapping, as the clock does): on
        // virtual time mostly 0 or 10, one byte where a whole time would take four.
        std::deque<uint8_t> m_times;
        std::vector<std::pair<size_t, std::vector<uint8_t>>> m_other; // message index, bytes
    };

    explicit CMessageLog(ISystem& clock) : m_clock(clock) {}

    // Follows the run about to start over list from firstSong on port (both must outlive the
    // run): forgets what was taken so far. Until it is called nothing is kept, so a run before
    // it (a preview's reference run) leaves nothing behind.
    void Follow(const CSongList& list, int firstSong, const CMidiOutPort& port);
    // Called on the sending thread while the port is open.
    void Add(const uint8_t* bytes, uint32_t length);
    [[nodiscard]] CTaken TakeAll();

  private:
    ISystem& m_clock;
    std::mutex m_lock;
    const CSongList* m_pList = nullptr;
    int m_nFirstSong = 0;
    const CMidiOutPort* m_pPort = nullptr;
    std::optional<CListMessages> m_walk; // made at the first message, once the port is open
    uint32_t m_nLastMs = 0;              // the time of the last message added
    CTaken m_taken;
};
