/*
 * Turns short chains of calls into the bytes of a Standard MIDI File, and gives tests a place to
 * store them and a plain form to compare songs in. Track builders append encoded events to a body
 * of their own, while the file builder keeps an ordered list of pieces, either raw bytes or track
 * indices. Nothing is put together until Build, which writes prefix, header chunk and then the
 * pieces in the order they were added. Stated lengths and counts are kept apart from the data, so
 * a fixture can contradict itself.
 */
#include "support/SmfBuilder.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <stdexcept>

#include "smf/SongEvent.h"

namespace {
void AppendBe(CBytes& out, uint32_t value, int nBytes)
{
    // The cast keeps the low 8 bits of each shift, so bits above nBytes are dropped: 500000
    // (0x07A120) in 3 bytes gives 07 A1 20.
    for (int shift = 8 * (nBytes - 1); shift >= 0; shift -= 8)
        out.push_back(static_cast<uint8_t>(value >> shift));
}

void Append(CBytes& out, const CBytes& bytes)
{
    out.insert(out.end(), bytes.begin(), bytes.end());
}

CBytes MakeChunk(std::string_view tag, uint32_t length, const CBytes& body)
{
    CBytes out(tag.begin(), tag.end());
    AppendBe(out, length, 4);
    Append(out, body);
    return out;
}
} // namespace

CBytes Vlq(uint32_t value)
{
    // Built from the last byte forwards: only the last one lacks the 0x80 continuation bit. 480
    // gives 60 first, then 480 >> 7 = 3 goes in front as 83, making 83 60. Zero still yields one
    // byte, 00.
    CBytes out{static_cast<uint8_t>(value & 0x7F)};
    while ((value >>= 7) != 0)
        out.insert(out.begin(), static_cast<uint8_t>(0x80 | (value & 0x7F)));
    return out;
}

CBytes TextBytes(std::string_view text)
{
    return CBytes(text.begin(), text.end());
}

CBytes HexBytes(std::string_view hex)
{
    CBytes out;
    std::string digits;
    for (const char c : hex) {
        if (c == ' ')
            continue;
        // Blanks are skipped even inside a pair, so "F 0" reads as F0.
        digits += c;
        if (digits.size() == 2) {
            out.push_back(static_cast<uint8_t>(std::stoul(digits, nullptr, 16)));
            digits.clear();
        }
    }
    if (!digits.empty())
        throw std::invalid_argument("odd number of hex digits");
    return out;
}

CBytes Concat(CBytes a, const CBytes& b)
{
    Append(a, b);
    return a;
}

CExactImage::CExactImage(const CBytes& bytes)
    : m_size(bytes.size()), m_pBytes(std::make_unique_for_overwrite<uint8_t[]>(bytes.size()))
{
    std::copy(bytes.begin(), bytes.end(), m_pBytes.get());
}

CSmfTrackBuilder& CSmfTrackBuilder::Event(uint32_t delta, const CBytes& bytes)
{
    Append(m_body, Vlq(delta));
    Append(m_body, bytes);
    return *this;
}

CSmfTrackBuilder& CSmfTrackBuilder::SysEx(uint32_t delta, const CBytes& body)
{
    // The length counts body alone, without F0 but with a closing F7: delta 0 and body 41 10 F7
    // give 00 F0 03 41 10 F7.
    CBytes event{0xF0};
    Append(event, Vlq(static_cast<uint32_t>(body.size())));
    Append(event, body);
    return Event(delta, event);
}

CSmfTrackBuilder& CSmfTrackBuilder::Escape(uint32_t delta, const CBytes& body)
{
    CBytes event{0xF7};
    Append(event, Vlq(static_cast<uint32_t>(body.size())));
    Append(event, body);
    return Event(delta, event);
}

CSmfTrackBuilder& CSmfTrackBuilder::Meta(uint32_t delta, uint8_t type, const CBytes& body)
{
    CBytes event{0xFF, type};
    Append(event, Vlq(static_cast<uint32_t>(body.size())));
    Append(event, body);
    return Event(delta, event);
}

CSmfTrackBuilder& CSmfTrackBuilder::Tempo(uint32_t delta, uint32_t microsPerQuarter)
{
    CBytes body;
    AppendBe(body, microsPerQuarter, 3);
    return Meta(delta, 0x51, body);
}

CSmfTrackBuilder& CSmfTrackBuilder::Raw(const CBytes& bytes)
{
    Append(m_body, bytes);
    return *this;
}

CSmfTrackBuilder& CSmfTrackBuilder::DeclaredLength(uint32_t length)
{
    // A flag of its own lets a test declare any length, 0 included.
    m_bDeclared = true;
    m_declaredLength = length;
    return *this;
}

CBytes CSmfTrackBuilder::Build() const
{
    // Only the stated number changes; the whole body is written either way.
    return MakeChunk("MTrk", m_bDeclared ? m_declaredLength : static_cast<uint32_t>(m_body.size()), m_body);
}

CSmfBuilder::CSmfBuilder(uint16_t division, uint16_t format) : m_format(format), m_division(division) {}

CSmfBuilder& CSmfBuilder::Format(uint16_t format)
{
    m_format = format;
    return *this;
}

CSmfBuilder& CSmfBuilder::Division(uint16_t division)
{
    m_division = division;
    return *this;
}

CSmfBuilder& CSmfBuilder::TrackCount(uint16_t count)
{
    m_bTrackCount = true;
    m_trackCount = count;
    return *this;
}

CSmfBuilder& CSmfBuilder::HeaderLength(uint32_t length)
{
    m_headerLength = length;
    return *this;
}

CSmfBuilder& CSmfBuilder::Prefix(const CBytes& bytes)
{
    Append(m_prefix, bytes);
    return *this;
}

CSmfTrackBuilder& CSmfBuilder::Track()
{
    // The index is taken before the push, so it names the track added next. Tracks sit behind
    // unique_ptr because growth of the vector would otherwise move them and break references
    // handed out earlier.
    m_pieces.emplace_back(m_tracks.size());
    m_tracks.push_back(std::make_unique<CSmfTrackBuilder>());
    return *m_tracks.back();
}

CSmfBuilder& CSmfBuilder::Raw(const CBytes& bytes)
{
    m_pieces.emplace_back(bytes);
    return *this;
}

CSmfBuilder& CSmfBuilder::Chunk(std::string_view tag, const CBytes& body)
{
    m_pieces.emplace_back(MakeChunk(tag, static_cast<uint32_t>(body.size()), body));
    return *this;
}

CBytes CSmfBuilder::Build() const
{
    CBytes header;
    AppendBe(header, m_format, 2);
    AppendBe(header, m_bTrackCount ? m_trackCount : static_cast<uint32_t>(m_tracks.size()), 2);
    AppendBe(header, m_division, 2);

    CBytes out = m_prefix;
    Append(out, MakeChunk("MThd", m_headerLength, header));
    for (const auto& piece : m_pieces) {
        // Tracks are built only now, so events added after later Track or Raw calls still land at
        // the track's own place.
        if (const auto* raw = std::get_if<CBytes>(&piece))
            Append(out, *raw);
        else
            Append(out, m_tracks[std::get<size_t>(piece)]->Build());
    }
    return out;
}

void CSmfBuilder::WriteFile(const std::string& path) const
{
    ::WriteFile(path, Build());
}

void WriteFile(const std::string& path, const CBytes& bytes)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffer, so a write that fails only then still shows in the check below.
    file.close();
    if (!file)
        throw std::runtime_error("cannot write " + path);
}

CFixtureDir::CFixtureDir()
{
    // mkdtemp replaces the six X in place, so it needs a writable string, which afterwards holds
    // the real path.
    std::string pattern = (std::filesystem::temp_directory_path() / "tovrex-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot make a temporary folder from " + pattern);
    m_strPath = pattern;
}

CFixtureDir::~CFixtureDir()
{
    // The error_code overload reports failure without throwing a filesystem error out of the
    // destructor.
    std::error_code ignored;
    std::filesystem::remove_all(m_strPath, ignored);
}

std::string CFixtureDir::Write(const std::string& name, const CBytes& bytes) const
{
    const std::string path = m_strPath + "/" + name;
    ::WriteFile(path, bytes);
    return path;
}

void PrintTo(const CTimedBytes& record, std::ostream* os)
{
    static const char* const kDigits = "0123456789abcdef";
    *os << '{' << record.m_time << ',';
    // High nibble first. A record without bytes prints as {960, end}.
    for (const uint8_t b : record.m_bytes)
        *os << ' ' << kDigits[b >> 4] << kDigits[b & 0xF];
    *os << (record.m_bytes.empty() ? " end}" : "}");
}

std::vector<CTimedBytes> RecordsOf(const CSongEventArray& events)
{
    std::vector<CTimedBytes> out;
    for (size_t i = 0; i < events.GetSize(); ++i) {
        const CSongEvent e = events.GetAt(i);
        const uint8_t* data = e.m_pData;
        // Bytes are copied, so the records don't depend on the array's lifetime; a null pointer
        // becomes an empty record whatever its length says.
        out.push_back({e.m_time, data != nullptr ? CBytes(data, data + e.m_length) : CBytes{}});
    }
    return out;
}
