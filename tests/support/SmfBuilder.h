#pragma once
// Writes Standard MIDI File images in a few readable lines, for test fixtures:
//
//     CSmfBuilder smf(480);                                  // format 1, 480 ticks per quarter
//     smf.Track().Name(0, "Patch dump").Tempo(0, 500000).EndOfTrack(0);
//     smf.Track().SysEx(0, {0x41, 0x10, 0x42, 0x12, 0xF7}).EndOfTrack(960);
//     std::vector<uint8_t> image = smf.Build();
//
// Everything can be written wrong on purpose: declared lengths, header fields, stray bytes.

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

class CSongEventArray;

using CBytes = std::vector<uint8_t>;

// A variable-length quantity: 7 bits a byte, most significant first; values of 2^28 or more
// take 5 bytes, which files must not do.
[[nodiscard]] CBytes Vlq(uint32_t value);
// The bytes of a text, NULs included.
[[nodiscard]] CBytes TextBytes(std::string_view text);
// The bytes of a string of hex digits with optional blanks, e.g. "F0 41 10 42 F7".
[[nodiscard]] CBytes HexBytes(std::string_view hex);
// a followed by b.
[[nodiscard]] CBytes Concat(CBytes a, const CBytes& b);

// A copy of bytes in an allocation of exactly their size, so that the sanitizers catch any read
// past the end (a vector's spare capacity would hide it).
class CExactImage
{
  public:
    explicit CExactImage(const CBytes& bytes);
    [[nodiscard]] const uint8_t* Begin() const { return m_pBytes.get(); }
    [[nodiscard]] const uint8_t* End() const { return m_pBytes.get() + m_size; }
    [[nodiscard]] size_t Size() const { return m_size; }

  private:
    size_t m_size;
    std::unique_ptr<uint8_t[]> m_pBytes;
};

class CSmfTrackBuilder
{
  public:
    // A delta time and then the event's bytes as given (channel messages, running status, anything).
    CSmfTrackBuilder& Event(uint32_t delta, const CBytes& bytes);
    // F0, the length of body, body (write the closing F7 into body when the message has one).
    CSmfTrackBuilder& SysEx(uint32_t delta, const CBytes& body);
    // F7, the length of body, body.
    CSmfTrackBuilder& Escape(uint32_t delta, const CBytes& body);
    // FF, type, the length of body, body.
    CSmfTrackBuilder& Meta(uint32_t delta, uint8_t type, const CBytes& body);
    CSmfTrackBuilder& Name(uint32_t delta, std::string_view text) { return Meta(delta, 3, TextBytes(text)); }
    CSmfTrackBuilder& Copyright(uint32_t delta, std::string_view text)
    {
        return Meta(delta, 2, TextBytes(text));
    }
    // FF 51 03 and the tempo in microseconds per quarter note (24 bits).
    CSmfTrackBuilder& Tempo(uint32_t delta, uint32_t microsPerQuarter);
    // FF 2F 00.
    CSmfTrackBuilder& EndOfTrack(uint32_t delta = 0) { return Event(delta, {0xFF, 0x2F, 0x00}); }
    // Bytes as given, without a delta time.
    CSmfTrackBuilder& Raw(const CBytes& bytes);
    // The chunk header states this length instead of the true one.
    CSmfTrackBuilder& DeclaredLength(uint32_t length);

    // "MTrk", the length, the events.
    [[nodiscard]] CBytes Build() const;
    [[nodiscard]] const CBytes& GetBody() const { return m_body; }

  private:
    CBytes m_body;
    bool m_bDeclared = false;
    uint32_t m_declaredLength = 0;
};

class CSmfBuilder
{
  public:
    explicit CSmfBuilder(uint16_t division = 96, uint16_t format = 1);

    CSmfBuilder& Format(uint16_t format);
    CSmfBuilder& Division(uint16_t division);
    // The header's number of tracks; by default the number of tracks added.
    CSmfBuilder& TrackCount(uint16_t count);
    // The header chunk's stated length; only the number changes (the chunk still holds 6 bytes;
    // Raw bytes added before the first track can stand for a longer header's extra bytes).
    CSmfBuilder& HeaderLength(uint32_t length);
    // Bytes before the header chunk.
    CSmfBuilder& Prefix(const CBytes& bytes);
    // Appends a track chunk; the reference stays valid as long as the builder.
    CSmfTrackBuilder& Track();
    // Bytes at this point of the chunk sequence: stray bytes, or anything else.
    CSmfBuilder& Raw(const CBytes& bytes);
    // A chunk of another type at this point: tag, big-endian length, body.
    CSmfBuilder& Chunk(std::string_view tag, const CBytes& body);

    [[nodiscard]] CBytes Build() const;
    // Builds and writes the image to path; throws std::runtime_error when it cannot.
    void WriteFile(const std::string& path) const;

  private:
    uint16_t m_format;
    uint16_t m_division;
    bool m_bTrackCount = false;
    uint16_t m_trackCount = 0;
    uint32_t m_headerLength = 6;
    CBytes m_prefix;
    std::vector<std::unique_ptr<CSmfTrackBuilder>> m_tracks;
    std::vector<std::variant<CBytes, size_t>> m_pieces; // raw bytes, or the index of a track
};

// Writes bytes to path; throws std::runtime_error when it cannot.
void WriteFile(const std::string& path, const CBytes& bytes);

// A fresh folder under the system's temporary folder; removed with its contents at the end.
class CFixtureDir
{
  public:
    CFixtureDir();
    ~CFixtureDir();
    CFixtureDir(const CFixtureDir&) = delete;
    CFixtureDir& operator=(const CFixtureDir&) = delete;

    [[nodiscard]] const std::string& GetPath() const { return m_strPath; }
    // Writes bytes to a file of that name in the folder; returns its full path.
    std::string Write(const std::string& name, const CBytes& bytes) const;

  private:
    std::string m_strPath;
};

// One record of a loaded song as plain values, so tests compare a whole song in one expectation.
struct CTimedBytes
{
    uint32_t m_time = 0;
    CBytes m_bytes; // empty for the end record

    friend bool operator==(const CTimedBytes&, const CTimedBytes&) = default;
};
// Prints {time, f0 41 ... f7} in test failures.
void PrintTo(const CTimedBytes& record, std::ostream* os);
// Every record of the array, in order.
[[nodiscard]] std::vector<CTimedBytes> RecordsOf(const CSongEventArray& events);
