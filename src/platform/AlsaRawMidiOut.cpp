#include "platform/AlsaRawMidiOut.h"

#include <alsa/asoundlib.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <new>
#include <string>
#include <thread>

#include "platform/AlsaQuiet.h"
#include "platform/MidiOutDeviceBase.h"

namespace {
// A DIN port takes a byte every 0.32 ms; a USB interface may pause while it stores what it got.
// Only this long without a byte taken counts as a device that stopped.
constexpr uint32_t kStallLimitMs = 5000;
// After a cut, how long the closing F7 may take to leave before the port is shut regardless.
constexpr auto kCloseWait = std::chrono::milliseconds(500);
constexpr uint8_t kEndOfSysEx = 0xF7;

using CStatus = std::unique_ptr<snd_rawmidi_status_t, void (*)(snd_rawmidi_status_t*)>;

// One message at a time: it counts as sent only once the device has taken every byte of it out
// of the kernel's buffer, so "sent" means on the wire, the file's timing holds there, and a cut
// never leaves the head of a message in the buffer.
class CRawMidiDevice final : public CMidiOutDeviceBase
{
  public:
    CRawMidiDevice(snd_rawmidi_t* out, CStatus status) : m_pOut(out), m_status(std::move(status)) {}
    CRawMidiDevice(const CRawMidiDevice&) = delete;
    CRawMidiDevice& operator=(const CRawMidiDevice&) = delete;

    ~CRawMidiDevice() override
    {
        m_pHdr = nullptr; // the owner keeps the header; we only forget it
        Shut();
    }

    void SetBufferSize(size_t size) { m_nBufferSize = size; }

    int LongMsg(CMidiHdr& hdr) override
    {
        if (const int check = CheckLongMsg(hdr); check != kMidiOk) {
            return check;
        }
        if (!m_strError.empty()) {
            return kMidiErrError;
        }
        if (m_pHdr != nullptr) {
            return kMidiErrStillPlaying;
        }
        m_pHdr = &hdr;
        m_nWritten = 0;
        MarkQueued(hdr);
        Pump();
        if (!m_strError.empty() && m_nWritten == 0) {
            // Refused before a byte of it went out: the message was never taken.
            m_pHdr = nullptr;
            hdr.dwFlags.fetch_and(~kMhdrInQueue);
            return kMidiErrError;
        }
        return kMidiOk;
    }

    bool Poll(CMidiHdr& hdr) override
    {
        Pump();
        return IsDone(hdr);
    }

    [[nodiscard]] uint64_t GetProgress() const override { return m_nTaken; }
    [[nodiscard]] uint32_t GetStallLimitMs() const override { return kStallLimitMs; }
    [[nodiscard]] std::string GetErrorText() const override { return m_strError; }

    uint32_t Cut(CMidiHdr& hdr) override
    {
        if (m_pHdr != &hdr) {
            return 0;
        }
        // What the device took up to now went out; the rest of the buffer is this message's
        // tail (earlier messages had all left before it was queued). A byte or two may leave
        // between the look and the drop: the count is what we saw.
        const size_t pending = Pending();
        const uint32_t out = m_nWritten > pending ? static_cast<uint32_t>(m_nWritten - pending) : 0;
        (void)snd_rawmidi_drop(m_pOut);
        if (out != 0 && out < hdr.dwBufferLength) {
            // The receiver must not take what follows for more of the cut message.
            (void)snd_rawmidi_write(m_pOut, &kEndOfSysEx, 1);
        }
        m_pHdr = nullptr;
        MarkDone(hdr);
        return out;
    }

    int Reset() override
    {
        // The message's remainder is given back unsent; no earlier message is in the buffer.
        if (m_pHdr != nullptr) {
            (void)Cut(*m_pHdr);
        }
        return kMidiOk;
    }

    int Close() override
    {
        if (m_pHdr != nullptr) {
            return kMidiErrStillPlaying;
        }
        Shut();
        return kMidiOk;
    }

  private:
    // Bytes written to the kernel's buffer that the device has not taken yet.
    size_t Pending()
    {
        if (snd_rawmidi_status(m_pOut, m_status.get()) < 0) {
            return m_nBufferSize;
        }
        const size_t free = snd_rawmidi_status_get_avail(m_status.get());
        return free < m_nBufferSize ? m_nBufferSize - free : 0;
    }

    // Writes what fits of the message, then looks how much the device has taken.
    void Pump()
    {
        if (m_pHdr == nullptr) {
            return;
        }
        CMidiHdr& hdr = *m_pHdr;
        if (m_nWritten < hdr.dwBufferLength && m_strError.empty()) {
            const ssize_t written =
                snd_rawmidi_write(m_pOut, hdr.lpData + m_nWritten, hdr.dwBufferLength - m_nWritten);
            if (written > 0) {
                m_nWritten += static_cast<uint32_t>(written);
                m_nWrittenTotal += static_cast<uint64_t>(written);
            } else if (written < 0 && written != -EAGAIN) {
                m_strError =
                    "the device failed (" + std::string(snd_strerror(static_cast<int>(written))) + ")";
                return;
            }
        }
        const size_t pending = Pending();
        m_nTaken = m_nWrittenTotal > pending ? m_nWrittenTotal - pending : 0;
        if (m_nWritten == hdr.dwBufferLength && pending == 0) {
            m_pHdr = nullptr;
            MarkDone(hdr);
        }
    }

    void Shut()
    {
        if (m_pOut == nullptr) {
            return;
        }
        // Only a closing F7 can be left; the kernel's own drain at close would wait up to 10 s
        // for a device that stopped, so it gets a short while and is then dropped.
        const auto deadline = std::chrono::steady_clock::now() + kCloseWait;
        while (Pending() != 0 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        if (Pending() != 0) {
            (void)snd_rawmidi_drop(m_pOut);
        }
        (void)snd_rawmidi_close(m_pOut);
        m_pOut = nullptr;
    }

    snd_rawmidi_t* m_pOut;
    CStatus m_status;
    size_t m_nBufferSize = CAlsaRawMidiOut::kBufferSize;
    CMidiHdr* m_pHdr = nullptr; // the message on its way
    uint32_t m_nWritten = 0;    // of it, into the kernel's buffer
    uint64_t m_nWrittenTotal = 0;
    uint64_t m_nTaken = 0; // by the device, over every message
    std::string m_strError;
};

int ErrorToResult(int err)
{
    switch (err) {
    case -EBUSY:
        return kMidiErrAllocated; // rawmidi ports are opened exclusively
    case -EACCES:
    case -EPERM:
        return kMidiErrNoPermission;
    case -ENOMEM:
        return kMidiErrNoMem;
    case -ENOENT:
    case -ENODEV:
    case -ENXIO:
        return kMidiErrBadDevice;
    default:
        return kMidiErrError;
    }
}
} // namespace

namespace {
bool IsNamed(snd_rawmidi_t* out, const std::string& name)
{
    snd_rawmidi_info_t* raw = nullptr;
    if (snd_rawmidi_info_malloc(&raw) < 0) {
        return false;
    }
    const std::unique_ptr<snd_rawmidi_info_t, void (*)(snd_rawmidi_info_t*)> info(raw,
                                                                                  &snd_rawmidi_info_free);
    if (snd_rawmidi_info(out, info.get()) < 0) {
        return false;
    }
    const char* subName = snd_rawmidi_info_get_subdevice_name(info.get());
    const char* devName = snd_rawmidi_info_get_name(info.get());
    return (subName != nullptr && name == subName) || (devName != nullptr && name == devName);
}
} // namespace

void CAlsaRawMidiOut::ListCardDevice(void* ctlHandle, int card, int device)
{
    auto* ctl = static_cast<snd_ctl_t*>(ctlHandle);
    snd_rawmidi_info_t* raw = nullptr;
    if (snd_rawmidi_info_malloc(&raw) < 0) {
        return;
    }
    const std::unique_ptr<snd_rawmidi_info_t, void (*)(snd_rawmidi_info_t*)> info(raw,
                                                                                  &snd_rawmidi_info_free);
    snd_rawmidi_info_set_device(info.get(), static_cast<unsigned>(device));
    snd_rawmidi_info_set_stream(info.get(), SND_RAWMIDI_STREAM_OUTPUT);
    snd_rawmidi_info_set_subdevice(info.get(), 0);
    if (snd_ctl_rawmidi_info(ctl, info.get()) < 0) {
        return; // an input-only device
    }
    const unsigned subs = snd_rawmidi_info_get_subdevices_count(info.get());
    const std::string hw = "hw:" + std::to_string(card) + "," + std::to_string(device);
    for (unsigned sub = 0; sub < subs; ++sub) {
        snd_rawmidi_info_set_subdevice(info.get(), sub);
        if (snd_ctl_rawmidi_info(ctl, info.get()) < 0) {
            return;
        }
        const char* subName = snd_rawmidi_info_get_subdevice_name(info.get());
        if (sub == 0 && (subName == nullptr || subName[0] == '\0')) {
            // Subdevices without names of their own: one port, named after the device.
            m_ports.push_back({hw, snd_rawmidi_info_get_name(info.get())});
            return;
        }
        m_ports.push_back({hw + "," + std::to_string(sub), subName != nullptr ? subName : ""});
    }
}

std::vector<std::string> CAlsaRawMidiOut::ListDevices()
{
    QuietAlsaLibrary();
    m_ports.clear();
    int card = -1;
    while (snd_card_next(&card) >= 0 && card >= 0) {
        snd_ctl_t* raw = nullptr;
        if (snd_ctl_open(&raw, ("hw:" + std::to_string(card)).c_str(), 0) < 0) {
            continue;
        }
        const std::unique_ptr<snd_ctl_t, int (*)(snd_ctl_t*)> ctl(raw, &snd_ctl_close);
        int device = -1;
        while (snd_ctl_rawmidi_next_device(ctl.get(), &device) >= 0 && device >= 0) {
            ListCardDevice(ctl.get(), card, device);
        }
    }
    std::vector<std::string> names;
    names.reserve(m_ports.size());
    for (const CPort& port : m_ports) {
        names.push_back(port.m_strName);
    }
    return names;
}

int CAlsaRawMidiOut::Open(size_t index, std::unique_ptr<IMidiOutDevice>& device)
{
    if (index >= m_ports.size()) {
        return kMidiErrBadDevice;
    }
    QuietAlsaLibrary();
    snd_rawmidi_t* out = nullptr;
    if (const int err = snd_rawmidi_open(nullptr, &out, m_ports[index].m_strHw.c_str(), SND_RAWMIDI_NONBLOCK);
        err < 0) {
        return ErrorToResult(err);
    }
    snd_rawmidi_status_t* rawStatus = nullptr;
    if (snd_rawmidi_status_malloc(&rawStatus) < 0) {
        (void)snd_rawmidi_close(out);
        return kMidiErrNoMem;
    }
    CStatus status(rawStatus, &snd_rawmidi_status_free);
    std::unique_ptr<CRawMidiDevice> opened(new (std::nothrow) CRawMidiDevice(out, std::move(status)));
    if (opened == nullptr) { // from here on `opened` closes `out`
        (void)snd_rawmidi_close(out);
        return kMidiErrNoMem;
    }
    // A card may have gone and another taken its number since the list was made: the port
    // must still be the one that was chosen by name.
    if (!IsNamed(out, m_ports[index].m_strName)) {
        return kMidiErrBadDevice;
    }

    snd_rawmidi_params_t* raw = nullptr;
    if (snd_rawmidi_params_malloc(&raw) < 0) {
        return kMidiErrNoMem;
    }
    const std::unique_ptr<snd_rawmidi_params_t, void (*)(snd_rawmidi_params_t*)> params(
        raw, &snd_rawmidi_params_free);
    // A buffer that takes a whole message, a wake-up for every byte of room, and no active
    // sensing byte put on the wire when the port closes.
    if (snd_rawmidi_params_current(out, params.get()) < 0 ||
        snd_rawmidi_params_set_buffer_size(out, params.get(), kBufferSize) < 0 ||
        snd_rawmidi_params_set_avail_min(out, params.get(), 1) < 0 ||
        snd_rawmidi_params_set_no_active_sensing(out, params.get(), 1) < 0 ||
        snd_rawmidi_params(out, params.get()) < 0 || snd_rawmidi_params_current(out, params.get()) < 0) {
        return kMidiErrError;
    }
    opened->SetBufferSize(snd_rawmidi_params_get_buffer_size(params.get()));
    device = std::move(opened);
    return kMidiOk;
}
