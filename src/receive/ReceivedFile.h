#pragma once
// The files a receive writes: .syx (the messages back to back) and .mid (format 0, one track,
// 96 ticks per quarter note at 120 beats per minute, each message at its arrival time counted
// from the first one's, so sending the file back keeps the gaps the device made).
// A file is written under a temporary name in its own folder and renamed when it is whole: it is
// never seen half-written, and an existing file is only replaced when asked to.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "receive/MessageAssembler.h"

enum class EReceivedFormat
{
    Syx,
    Mid,
};

inline constexpr uint32_t kReceivedTicksPerQuarter = 96;
inline constexpr uint32_t kReceivedTempoUs = 500000; // 120 beats per minute: 192 ticks a second
// The most bytes one SysEx or F7 event of a .mid file carries after its length: longer messages
// are written as packets. Readers of the format commonly stop there (ours does).
inline constexpr size_t kReceivedMaxEventBytes = 32766;

// The format a file name asks for by its suffix (.syx or .mid, any case); none for another.
[[nodiscard]] std::optional<EReceivedFormat> ReceivedFormatOf(const std::string& path);

// The bytes of a .syx file: every message as it is, one after the other.
[[nodiscard]] std::vector<uint8_t> BuildSyxImage(const std::vector<CReceivedMessage>& messages);

// The bytes of a .mid file: a tempo event, then each message at the tick nearest its time after
// the first message's (so the first is at tick 0), then the end of the track. A SysEx is stored
// as F0 and its length; any other message under the F7 escape, as it is. Ticks are rounded from
// each message's own time, so no error adds up over a long recording.
[[nodiscard]] std::vector<uint8_t> BuildMidImage(const std::vector<CReceivedMessage>& messages);

// The tick (at 192 a second) nearest to ns nanoseconds.
[[nodiscard]] uint64_t NsToReceivedTicks(uint64_t ns);

// Writes bytes to path: into a new temporary file in the same folder, flushed to the disk, then
// renamed to path. Without force, an existing path is never replaced, even one that appeared
// while the file was written. On failure returns false, leaves nothing behind and says why in
// reason (with the system's words).
[[nodiscard]] bool WriteFileWhole(const std::string& path, const std::vector<uint8_t>& bytes, bool force,
                                  std::string& reason);
