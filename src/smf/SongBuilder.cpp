#include "smf/SongBuilder.h"

#include "smf/SmfEventData.h"
#include "smf/SongEvent.h"
#include "smf/TempoToTickRate.h"

namespace {
// A stored text counts as empty up to its first NUL, as it reads where it is shown.
void KeepFirstText(std::string& text, const CSmfEventData& data)
{
    if ((text.empty() || text[0] == '\0') && data.m_length > 0)
        text.assign(reinterpret_cast<const char*>(data.m_pData.get()), static_cast<size_t>(data.m_length));
}
} // namespace

namespace {
// F0 and at least four more bytes: anything shorter cannot address a device.
constexpr uint64_t kShortestMessage = 5;
constexpr uint8_t kEndOfSysEx = 0xF7;
} // namespace

bool CSongBuilder::Run()
{
    m_time = 0;
    m_strName.clear();
    m_strCopyright.clear();
    m_tickRate = kDefaultTickRate;
    m_warnings.clear();
    m_warningRecords.clear();
    m_open = COpenMessage{};
    if (m_pEvents == nullptr)
        return false;
    // Every track's end closes the message it left open, so none is left when the walk ends.
    return Merge();
}

void CSongBuilder::Warn(std::string text)
{
    // About the message whose records are kept next.
    m_warningRecords.push_back(m_pEvents->GetSize());
    m_warnings.push_back(std::move(text));
}

void CSongBuilder::EndOpenMessage(const char* why)
{
    if (m_open.m_nTrack < 0)
        return;
    COpenMessage message = std::move(m_open);
    m_open = COpenMessage{};
    if (message.m_nLength < kShortestMessage)
        return;
    if (why != nullptr) {
        Warn("track " + std::to_string(message.m_nTrack + 1) + ", tick " +
             std::to_string(message.m_firstTime) + ": SysEx without F7 (" + why + "): sent as stored");
    }
    if (!message.m_strStatusWarning.empty()) {
        Warn(std::move(message.m_strStatusWarning));
    }
    for (size_t i = 0; i < message.m_packets.size(); ++i) {
        const CPacket& packet = message.m_packets[i];
        const bool more = i + 1 < message.m_packets.size();
        const auto length = static_cast<uint32_t>(packet.m_nLength);
        // From where the packets lie in the image: a song that holds the image copies nothing.
        if (i == 0) {
            m_pEvents->AddSysEx(packet.m_time, message.m_status, packet.m_pBody, length, more);
        } else {
            m_pEvents->AddEvent(packet.m_time, length, packet.m_pBody, more);
        }
    }
}

bool CSongBuilder::OnSysEx(const CSmfEventData& data)
{
    // F0 and the bodyLength bytes after the length field, which lie in the image.
    const auto bodyLength = static_cast<size_t>(data.m_length) - 1;
    const uint8_t* body = data.m_pSource;
    if (m_open.m_nTrack >= 0) {
        // A message of its own in the same track means no continuation came; one from another
        // track cannot go out in the middle of the open one on the wire.
        EndOpenMessage(m_open.m_nTrack == m_nCurTrack ? "no continuation packet before the next SysEx"
                                                      : "another track's SysEx came before its continuation");
    }
    if (bodyLength >= 1 && body[bodyLength - 1] == kEndOfSysEx) {
        if (bodyLength + 1 >= kShortestMessage) {
            // From where it lies in the image: a song that holds the image then copies nothing.
            m_pEvents->AddSysEx(GetHandedOnTime(), data.m_kind, body, static_cast<uint32_t>(bodyLength));
        }
        return true;
    }
    m_open.m_nTrack = m_nCurTrack;
    m_open.m_firstTime = GetHandedOnTime();
    m_open.m_status = data.m_kind;
    m_open.m_nLength = bodyLength + 1;
    m_open.m_packets.push_back({GetHandedOnTime(), body, bodyLength});
    return true;
}

bool CSongBuilder::OnEscape(const CSmfEventData& data)
{
    // Only an F7 packet of the track whose message is open continues it; any other F7 event
    // holds escaped bytes, which are not sent.
    if (m_open.m_nTrack != m_nCurTrack || data.m_length <= 1)
        return true;
    // The F7 before the packet's length is the file's marker, not a byte of the message.
    const uint8_t* body = data.m_pSource;
    const auto length = static_cast<size_t>(data.m_length) - 1;
    m_open.m_nLength += length;
    m_open.m_packets.push_back({GetHandedOnTime(), body, length});
    // A status byte goes onto the wire inside the SysEx as stored (a .syx file with one is
    // refused): a reset or a note-on there would reach the synthesizer mid-dump.
    if (m_open.m_strStatusWarning.empty()) {
        for (size_t i = 0; i < length; ++i) {
            if (body[i] >= 0x80 && !(i + 1 == length && body[i] == kEndOfSysEx)) {
                static const char* const kHex = "0123456789ABCDEF";
                m_open.m_strStatusWarning = "track " + std::to_string(m_nCurTrack + 1) + ", tick " +
                                            std::to_string(GetHandedOnTime()) + ": status byte " +
                                            kHex[body[i] >> 4] + kHex[body[i] & 0x0F] +
                                            " inside a continuation packet: sent as stored";
                break;
            }
        }
    }
    if (body[length - 1] == kEndOfSysEx)
        EndOpenMessage(nullptr);
    return true;
}

void CSongBuilder::OnTrackEnd()
{
    if (m_open.m_nTrack == m_nCurTrack) {
        EndOpenMessage(m_open.m_packets.size() == 1 ? "no continuation packet" : "its last packet lacks it");
    }
}

void CSongBuilder::OnName(const CSmfEventData& data)
{
    KeepFirstText(m_strName, data);
}

void CSongBuilder::OnCopyright(const CSmfEventData& data)
{
    KeepFirstText(m_strCopyright, data);
}

void CSongBuilder::OnTempo(uint32_t tickRate)
{
    m_tickRate = tickRate;
}
