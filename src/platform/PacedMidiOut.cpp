#include "platform/PacedMidiOut.h"

#include <algorithm>
#include <charconv>

#include "platform/MidiOutDeviceBase.h"

namespace {

// A JACK look waits this long at most for the cycle that takes its message (as the real one).
constexpr uint32_t kJackLookWaitMs = 25;
// A raw MIDI port fails a message only after this long without a byte taken (as the real one).
constexpr uint32_t kRawStallLimitMs = 5000;

// Decimal digits only (no sign, no blanks), in [low, high].
bool ParseNumber(const std::string& text, uint32_t low, uint32_t high, uint32_t& value)
{
    if (text.empty() || text.size() > 10 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return false;
    }
    uint64_t number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error != std::errc() || end != text.data() + text.size() || number < low || number > high) {
        return false;
    }
    value = static_cast<uint32_t>(number);
    return true;
}

// Takes every message whole the moment it is handed over, as the plain dry run's output does.
class CInstantDevice final : public CMidiOutDeviceBase
{
  public:
    CInstantDevice(ISystem& clock, CPacedMidiOut::CHandedCallback onHanded, bool joinPackets)
        : m_clock(clock), m_onHanded(std::move(onHanded)), m_bJoinPackets(joinPackets)
    {}
    [[nodiscard]] bool CarriesPackets() const override { return !m_bJoinPackets; }

    int LongMsg(CMidiHdr& hdr) override
    {
        if (const int check = CheckLongMsg(hdr); check != kMidiOk) {
            return check;
        }
        MarkQueued(hdr);
        if (m_onHanded) {
            m_onHanded(m_clock.NowMs());
        }
        MarkDone(hdr);
        return kMidiOk;
    }
    bool Poll(CMidiHdr& hdr) override { return IsDone(hdr); }
    int Reset() override { return kMidiOk; }
    int Close() override { return kMidiOk; }

  private:
    ISystem& m_clock;
    CPacedMidiOut::CHandedCallback m_onHanded;
    bool m_bJoinPackets;
};

// One message at a time, its bytes taken at a fixed rate from the moment it was handed over;
// done at the first look once the last byte has gone, as a raw MIDI port's message is.
class CRawPacedDevice final : public CMidiOutDeviceBase
{
  public:
    CRawPacedDevice(ISystem& clock, uint32_t bytesPerS, CPacedMidiOut::CHandedCallback onHanded)
        : m_clock(clock), m_nBytesPerS(bytesPerS), m_onHanded(std::move(onHanded))
    {}

    int LongMsg(CMidiHdr& hdr) override
    {
        if (const int check = CheckLongMsg(hdr); check != kMidiOk) {
            return check;
        }
        if (m_pHdr != nullptr) {
            return kMidiErrStillPlaying;
        }
        m_pHdr = &hdr;
        m_nHandedMs = m_clock.NowMs();
        MarkQueued(hdr);
        if (m_onHanded) {
            m_onHanded(m_nHandedMs);
        }
        return kMidiOk;
    }

    bool Poll(CMidiHdr& hdr) override
    {
        if (m_pHdr == &hdr && TakenOfCurrent() == hdr.dwBufferLength) {
            m_nTakenBefore += hdr.dwBufferLength;
            m_pHdr = nullptr;
            MarkDone(hdr);
        }
        return IsDone(hdr);
    }

    [[nodiscard]] uint64_t GetProgress() const override
    {
        return m_nTakenBefore + (m_pHdr != nullptr ? TakenOfCurrent() : 0);
    }
    [[nodiscard]] uint32_t GetStallLimitMs() const override { return kRawStallLimitMs; }

    uint32_t Cut(CMidiHdr& hdr) override
    {
        if (m_pHdr != &hdr) {
            return 0;
        }
        const uint32_t out = TakenOfCurrent();
        m_nTakenBefore += out;
        m_pHdr = nullptr;
        MarkDone(hdr);
        return out;
    }
    int Reset() override
    {
        if (m_pHdr != nullptr) {
            (void)Cut(*m_pHdr);
        }
        return kMidiOk;
    }
    int Close() override { return m_pHdr != nullptr ? kMidiErrStillPlaying : kMidiOk; }

  private:
    // Bytes of the current message gone by now: whole bytes only, never more than it has.
    [[nodiscard]] uint32_t TakenOfCurrent() const
    {
        const uint64_t elapsedMs = m_clock.NowMs() - m_nHandedMs;
        const uint64_t bytes = elapsedMs * m_nBytesPerS / 1000;
        return static_cast<uint32_t>(std::min<uint64_t>(bytes, m_pHdr->dwBufferLength));
    }

    ISystem& m_clock;
    const uint64_t m_nBytesPerS;
    CPacedMidiOut::CHandedCallback m_onHanded;
    CMidiHdr* m_pHdr = nullptr;
    uint32_t m_nHandedMs = 0;
    uint64_t m_nTakenBefore = 0;
};

// Process cycles every PERIOD_FRAMES / RATE seconds from the open; a message handed over is
// written by the cycle that starts at the first boundary after that. A look waits for that
// cycle (at most kJackLookWaitMs), so the time of the wait passes on the clock as it does for a
// real look; the clock counts whole milliseconds, so the look ends at the first whole
// millisecond at or after the boundary.
class CJackPacedDevice final : public CMidiOutDeviceBase
{
  public:
    CJackPacedDevice(ISystem& clock, uint32_t periodFrames, uint32_t rate,
                     CPacedMidiOut::CHandedCallback onHanded)
        : m_clock(clock), m_nPeriodFrames(periodFrames), m_nRate(rate), m_onHanded(std::move(onHanded)),
          m_nOpenMs(clock.NowMs())
    {}

    int LongMsg(CMidiHdr& hdr) override
    {
        if (const int check = CheckLongMsg(hdr); check != kMidiOk) {
            return check;
        }
        // As the JACK port refuses an event that cannot fit its buffer: not queued at all.
        if (hdr.dwBufferLength > CPace::kJackLargestEvent) {
            return kMidiErrTooLarge;
        }
        if (m_pHdr != nullptr) {
            return kMidiErrStillPlaying;
        }
        const uint32_t now = m_clock.NowMs();
        // Boundary k lies at k * frames * 1000 / rate ms from the open; the first one after now.
        const uint64_t sinceOpen = now - m_nOpenMs;
        const uint64_t periodUnits = m_nPeriodFrames * 1000; // a period in 1/rate ms
        const uint64_t k = sinceOpen * m_nRate / periodUnits + 1;
        const uint64_t boundary = (k * periodUnits + m_nRate - 1) / m_nRate; // whole ms, rounded up
        m_pHdr = &hdr;
        m_nHandedMs = now;
        m_nWaitMs = static_cast<uint32_t>(boundary - sinceOpen);
        MarkQueued(hdr);
        if (m_onHanded) {
            m_onHanded(now);
        }
        return kMidiOk;
    }

    bool Poll(CMidiHdr& hdr) override
    {
        if (m_pHdr != &hdr) {
            return IsDone(hdr);
        }
        const uint32_t waited = m_clock.NowMs() - m_nHandedMs;
        if (waited < m_nWaitMs) {
            m_clock.Sleep(std::min(m_nWaitMs - waited, kJackLookWaitMs));
        }
        if (m_clock.NowMs() - m_nHandedMs >= m_nWaitMs) {
            m_pHdr = nullptr;
            MarkDone(hdr);
        }
        return IsDone(hdr);
    }

    // JACK writes a message whole in one cycle or not at all: one not yet written is dropped.
    uint32_t Cut(CMidiHdr& hdr) override
    {
        if (m_pHdr == &hdr) {
            m_pHdr = nullptr;
            MarkDone(hdr);
        }
        return 0;
    }
    int Reset() override
    {
        if (m_pHdr != nullptr) {
            (void)Cut(*m_pHdr);
        }
        return kMidiOk;
    }
    // As a JACK port: one whole message per event, so packets reach it joined.
    [[nodiscard]] bool CarriesPackets() const override { return false; }
    // And no event larger than a JACK port takes, so a preview refuses what a real send would.
    [[nodiscard]] uint32_t GetMaxMessageSize() const override { return CPace::kJackLargestEvent; }
    int Close() override { return m_pHdr != nullptr ? kMidiErrStillPlaying : kMidiOk; }

  private:
    ISystem& m_clock;
    const uint64_t m_nPeriodFrames;
    const uint64_t m_nRate;
    CPacedMidiOut::CHandedCallback m_onHanded;
    const uint32_t m_nOpenMs;
    CMidiHdr* m_pHdr = nullptr;
    uint32_t m_nHandedMs = 0;
    uint32_t m_nWaitMs = 0; // from the hand-over to the first whole ms of its cycle
};

} // namespace

bool CPace::Parse(const std::string& text, CPace& pace, std::string& why)
{
    const std::string forms = "raw:BYTES_PER_S or jack:PERIOD_FRAMES@RATE (as raw:3125 or jack:256@48000)";
    CPace parsed;
    if (text.rfind("raw:", 0) == 0) {
        parsed.m_kind = EKind::Raw;
        if (!ParseNumber(text.substr(4), 1, kMaxBytesPerS, parsed.m_nBytesPerS)) {
            why = "BYTES_PER_S of raw: must be a whole number from 1 to " + std::to_string(kMaxBytesPerS);
            return false;
        }
    } else if (text.rfind("jack:", 0) == 0) {
        parsed.m_kind = EKind::Jack;
        const std::string rest = text.substr(5);
        const size_t at = rest.find('@');
        if (at == std::string::npos) {
            why = "expected jack:PERIOD_FRAMES@RATE (as jack:256@48000)";
            return false;
        }
        if (!ParseNumber(rest.substr(0, at), 1, kMaxPeriodFrames, parsed.m_nPeriodFrames)) {
            why =
                "PERIOD_FRAMES of jack: must be a whole number from 1 to " + std::to_string(kMaxPeriodFrames);
            return false;
        }
        if (!ParseNumber(rest.substr(at + 1), kMinRate, kMaxRate, parsed.m_nRate)) {
            why = "RATE of jack: must be a whole number of frames per second from " +
                  std::to_string(kMinRate) + " to " + std::to_string(kMaxRate);
            return false;
        }
    } else {
        why = "expected " + forms;
        return false;
    }
    pace = parsed;
    return true;
}

std::string CPace::Text() const
{
    switch (m_kind) {
    case EKind::Raw:
        return "raw:" + std::to_string(m_nBytesPerS);
    case EKind::Jack:
        return "jack:" + std::to_string(m_nPeriodFrames) + "@" + std::to_string(m_nRate);
    case EKind::Instant:
        break;
    }
    return {};
}

CPacedMidiOut::CPacedMidiOut(ISystem& clock, CPace pace, CHandedCallback onHanded)
    : m_clock(clock), m_pace(pace), m_onHanded(std::move(onHanded))
{}

int CPacedMidiOut::GetDevName(uint32_t id, std::string& name)
{
    if (id != 0) {
        return kMidiErrBadDevice;
    }
    name = kDeviceName;
    return kMidiOk;
}

int CPacedMidiOut::Open(uint32_t id, std::unique_ptr<IMidiOutDevice>& device)
{
    if (id != 0) {
        return kMidiErrBadDevice;
    }
    switch (m_pace.m_kind) {
    case CPace::EKind::Raw:
        device = std::make_unique<CRawPacedDevice>(m_clock, m_pace.m_nBytesPerS, m_onHanded);
        break;
    case CPace::EKind::Jack:
        device =
            std::make_unique<CJackPacedDevice>(m_clock, m_pace.m_nPeriodFrames, m_pace.m_nRate, m_onHanded);
        break;
    case CPace::EKind::Instant:
        device = std::make_unique<CInstantDevice>(m_clock, m_onHanded, m_pace.m_bJoinPackets);
        break;
    }
    return kMidiOk;
}
