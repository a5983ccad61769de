#include "MessagePrinter.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <ostream>

#include "Cli.h"
#include "CliHost.h"

namespace {

// Messages up to this long are shown whole on a terminal line; JSON always has every byte.
constexpr size_t kWholeBytes = 16;
// Of a longer one, the first bytes (maker, device, model and command of the common dump
// formats), its last byte and its length: "f0 43 10 4c 00 00 ... f7 (1,024 bytes)".
constexpr size_t kHeadBytes = 6;

std::string SpacedHex(const uint8_t* bytes, size_t length)
{
    const std::string hex = HexString(bytes, length);
    std::string spaced;
    spaced.reserve(hex.size() * 3 / 2);
    for (size_t i = 0; i < hex.size(); i += 2) {
        if (i != 0) {
            spaced.push_back(' ');
        }
        spaced.append(hex, i, 2);
    }
    return spaced;
}

// 1024 as "1,024".
std::string GroupedNumber(size_t number)
{
    std::string digits = std::to_string(number);
    for (size_t at = digits.size(); at > 3; at -= 3) {
        digits.insert(at - 3, ",");
    }
    return digits;
}

} // namespace

std::string ShortHex(const std::vector<uint8_t>& bytes)
{
    if (bytes.size() <= kWholeBytes) {
        return SpacedHex(bytes.data(), bytes.size());
    }
    return SpacedHex(bytes.data(), kHeadBytes) + " ... " + SpacedHex(&bytes.back(), 1) + " (" +
           GroupedNumber(bytes.size()) + " bytes)";
}

void CMessagePrinter::PrintNew(uint32_t runStartMs)
{
    m_log.TakeAll().ForEach([&](uint32_t taken, std::vector<uint8_t>* own) {
        const std::optional<CListMessages::CMessage> message = m_messages.Next();
        const std::vector<uint8_t> bytes = own != nullptr ? std::move(*own)
                                           : message      ? m_messages.GetBytes(*message)
                                                          : std::vector<uint8_t>();
        static const std::string kNoFile;
        const std::string& file = message ? m_messages.GetFileName(*message) : kNoFile;
        const uint32_t ms = taken - runStartMs;
        if (m_bJson) {
            nlohmann::json line = {{"ms", ms}, {"data", HexString(bytes.data(), bytes.size())}};
            AddName(line, "file", file);
            m_out << DumpJson(line) << '\n';
        } else {
            const std::string time = std::to_string(ms);
            m_out << std::string(time.size() < 8 ? 8 - time.size() : 0, ' ') << time << " ms  "
                  << ShownName(file) << "  " << ShortHex(bytes) << '\n';
        }
    });
    m_out << std::flush;
}
