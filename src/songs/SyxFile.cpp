#include "songs/SyxFile.h"

#include <cstdio>
#include <memory>
#include <new>
#include <stdexcept>

#include "songs/FileKind.h"
#include "songs/Song.h"

namespace {
constexpr uint8_t kSysEx = 0xF0;
constexpr uint8_t kEndOfSysEx = 0xF7;
// 2^22 ticks-per-ms units times 1,000 us per ms: a tick rate r gives r / kRateUnitsPerUs ticks a us.
constexpr uint64_t kRateUnitsPerUs = (uint64_t{1} << 22) * 1000;
constexpr uint64_t kUsPerDinByte = 1000000 / CSyxFile::kDinBytesPerSecond; // 320

int Refuse(std::string* pReason, std::string why)
{
    if (pReason != nullptr)
        *pReason = std::move(why);
    return 0;
}

std::string Hex(uint8_t byte)
{
    char text[8];
    std::snprintf(text, sizeof text, "%02X", byte);
    return text;
}

constexpr uint32_t kThreeByteId = 0x10000;

struct CMaker
{
    uint32_t m_id; // one byte, or 00 xx yy as kThreeByteId | xx yy
    const char* m_name;
};

// The makers whose banks users meet most; any other shows by its ID.
constexpr CMaker kMakers[] = {
    {0x01, "Sequential"},
    {0x04, "Moog"},
    {0x06, "Lexicon"},
    {0x07, "Kurzweil"},
    {0x0F, "Ensoniq"},
    {0x10, "Oberheim"},
    {0x18, "E-mu"},
    {0x3E, "Waldorf"},
    {0x40, "Kawai"},
    {0x41, "Roland"},
    {0x42, "Korg"},
    {0x43, "Yamaha"},
    {0x44, "Casio"},
    {0x47, "Akai"},
    {0x7D, "Non-Commercial"},
    {0x7E, "Universal Non-Real Time"},
    {0x7F, "Universal Real Time"},
    {kThreeByteId | 0x000E, "Alesis"},
    {kThreeByteId | 0x2029, "Novation"},
    {kThreeByteId | 0x2032, "Behringer"},
    {kThreeByteId | 0x2033, "Access"},
    {kThreeByteId | 0x203C, "Elektron"},
    {kThreeByteId | 0x206B, "Arturia"},
};
} // namespace

bool CSyxFile::HasSyxSuffix(const std::string& name)
{
    return FileKindOf(name) == EFileKind::Syx;
}

uint32_t CSyxFile::TicksAfter(uint64_t length, uint32_t gapMs)
{
    // Exact in 64 bits: a 4 GiB message is 1.4e12 us, times the rate stays below 2^63.
    const uint64_t us = length * kUsPerDinByte + uint64_t{gapMs} * 1000;
    const uint64_t scaled = us * kTickRate;
    return static_cast<uint32_t>((scaled + kRateUnitsPerUs - 1) / kRateUnitsPerUs);
}

std::string CSyxFile::Manufacturer(const uint8_t* message, size_t length)
{
    if (length < 2 || message[1] >= 0x80)
        return {};
    uint32_t key = message[1];
    std::string shown = "ID " + Hex(message[1]);
    if (key == 0) {
        // 00 opens a three-byte ID.
        if (length < 4 || message[2] >= 0x80 || message[3] >= 0x80)
            return {};
        key = kThreeByteId | (uint32_t{message[2]} << 8) | message[3];
        shown += " " + Hex(message[2]) + " " + Hex(message[3]);
    }
    for (const CMaker& maker : kMakers) {
        if (maker.m_id == key)
            return maker.m_name;
    }
    return shown;
}

int CSyxFile::LoadImage(const uint8_t* begin, size_t size, uint32_t gapMs, CSong& song,
                        CSongEventArray& events, std::string* pReason)
{
    song.m_strName.clear();
    song.m_strCopyright.clear();
    if (size == 0)
        return Refuse(pReason, "empty file: no F0...F7 message");
    try {
        uint64_t time = 0; // the next message's tick; checked against 32 bits before use
        size_t at = 0;
        bool first = true;
        while (at < size) {
            if (begin[at] != kSysEx) {
                return Refuse(pReason, "byte 0x" + Hex(begin[at]) + " at offset " + std::to_string(at) +
                                           " is outside any F0...F7 message");
            }
            const size_t start = at++;
            // Only data bytes up to the closing F7. A realtime byte (F8..FF) inside would reach
            // the synthesizer as a command of its own (FF resets it), so it refuses the file too.
            while (at < size && begin[at] < 0x80)
                ++at;
            if (at == size) {
                return Refuse(pReason, "the message at offset " + std::to_string(start) +
                                           " has no F7: the file ends inside it");
            }
            if (begin[at] != kEndOfSysEx) {
                return Refuse(pReason, "byte 0x" + Hex(begin[at]) + " at offset " + std::to_string(at) +
                                           " inside the message at offset " + std::to_string(start) +
                                           " (only data bytes 00..7F and the closing F7 may be there)");
            }
            ++at;
            const size_t length = at - start;
            if (time > 0xFFFFFFFFu)
                return Refuse(pReason,
                              "too long: its messages would take more than 2^32 ticks (124 days) to send");
            if (first) {
                song.m_strName = Manufacturer(begin + start, length);
                first = false;
            }
            (void)events.AddEvent(static_cast<uint32_t>(time), static_cast<uint32_t>(length), begin + start);
            time += TicksAfter(length, gapMs);
        }
        if (time > 0xFFFFFFFFu)
            return Refuse(pReason,
                          "too long: its messages would take more than 2^32 ticks (124 days) to send");
        (void)events.AddEvent(static_cast<uint32_t>(time), 0, nullptr);
        song.m_tickRate = kTickRate;
        return 1;
    } catch (const std::bad_alloc&) {
        return Refuse(pReason, "out of memory");
    } catch (const std::length_error& e) {
        // A message or a song longer than the records can hold.
        return Refuse(pReason, std::string("too large: ") + e.what());
    }
}

int LoadSyxFile(CSong& song, const std::string& path, uint32_t gapMs, std::string* pReason)
{
    song.m_strName.clear();
    song.m_strCopyright.clear();
    std::unique_ptr<uint8_t[]> image;
    size_t size = 0;
    // The bytes are checked as they are read: the first byte outside a message (or a status
    // byte inside one) ends the reading, so junk under a .syx name is refused at once.
    size_t checked = 0;
    bool inside = false;
    const auto look = [&checked, &inside](const uint8_t* bytes, size_t have) {
        for (; checked < have; ++checked) {
            const uint8_t byte = bytes[checked];
            if (!inside ? byte != kSysEx : byte >= 0x80 && byte != kEndOfSysEx) {
                ++checked; // the loader below says why, from the bytes up to this one
                return false;
            }
            if (byte == kSysEx || byte == kEndOfSysEx)
                inside = byte == kSysEx;
        }
        return true;
    };
    if (CSong::ReadFile(path, image, size, pReason, look) == 0)
        return 0;
    // The messages stay where they lie in the image, as an SMF's do: no copy of them.
    const uint8_t* begin = image.get();
    (void)song.m_events.AdoptImage(image, size);
    return CSyxFile::LoadImage(begin, size, gapMs, song, song.m_events, pReason);
}

int LoadSongFile(CSong& song, const std::string& path, uint32_t syxGapMs, std::string* pReason)
{
    if (CSyxFile::HasSyxSuffix(path))
        return LoadSyxFile(song, path, syxGapMs, pReason);
    return song.Load(path, song.m_events, pReason);
}
