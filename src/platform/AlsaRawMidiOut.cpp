#include "platform/AlsaRawMidiOut.h"

#include <alsa/asoundlib.h>

#include <cerrno>
#include <chrono>
#include <deque>
#include <memory>
#include <new>
#include <thread>

#include "platform/AlsaQuiet.h"
#include "platform/MidiOutDeviceBase.h"

namespace
{
// How long the closing wait lets a device make no progress before it gives up on the rest
// (a cable pulled, a device that stopped reading).
constexpr auto kStallLimit = std::chrono::seconds(2);

class CRawMidiDevice final : public CMidiOutDeviceBase
{
public:
    explicit CRawMidiDevice(snd_rawmidi_t* out) : m_pOut(out) {}
    CRawMidiDevice(const CRawMidiDevice&) = delete;
    CRawMidiDevice& operator=(const CRawMidiDevice&) = delete;

    ~CRawMidiDevice() override
    {
        m_queue.clear();   // the owner keeps the headers; we only forget them
        Shut();
    }

    int LongMsg(CMidiHdr& hdr) override
    {
        if (const int check = CheckLongMsg(hdr); check != kMidiOk) {
            return check;
        }
        if (m_bFailed) {
            return kMidiErrError;
        }
        try {
            m_queue.push_back({&hdr, 0});
        } catch (const std::bad_alloc&) {
            return kMidiErrNoMem;
        }
        MarkQueued(hdr);
        Pump();
        if (m_bFailed && m_queue.size() == 1 && m_queue.front().m_nWritten == 0) {
            // Refused before a byte of it went out: the message was never taken.
            m_queue.clear();
            hdr.dwFlags.fetch_and(~kMhdrInQueue);
            return kMidiErrError;
        }
        return kMidiOk;
    }

    // The kernel buffer's size as set at open; until then the closing wait has nothing to wait for.
    void SetBufferSize(size_t size) { m_nBufferSize = size; }

    bool Poll(CMidiHdr& hdr) override
    {
        Pump();
        return IsDone(hdr);
    }

    int Reset() override
    {
        // The remainders are given back unsent. What already is in the kernel's buffer stays
        // there: it holds earlier messages that were counted as sent.
        for (CPending& pending : m_queue) {
            MarkDone(*pending.m_pHdr);
        }
        m_queue.clear();
        return kMidiOk;
    }

    int Close() override
    {
        if (!m_queue.empty()) {
            return kMidiErrStillPlaying;
        }
        Shut();
        return kMidiOk;
    }

private:
    struct CPending
    {
        CMidiHdr* m_pHdr;
        uint32_t m_nWritten;
    };

    // Writes what fits now, oldest message first.
    void Pump()
    {
        while (!m_queue.empty() && !m_bFailed) {
            CPending& front = m_queue.front();
            CMidiHdr& hdr = *front.m_pHdr;
            const ssize_t written = snd_rawmidi_write(m_pOut, hdr.lpData + front.m_nWritten,
                                                      hdr.dwBufferLength - front.m_nWritten);
            if (written == -EAGAIN || written == 0) {
                return;
            }
            if (written < 0) {
                m_bFailed = true;   // the header stays unfinished, so the send times out as failed
                return;
            }
            front.m_nWritten += static_cast<uint32_t>(written);
            if (front.m_nWritten < hdr.dwBufferLength) {
                return;   // the buffer is full; the rest goes at the next look
            }
            MarkDone(hdr);
            m_queue.pop_front();
        }
    }

    // The kernel's drain gives up after 10 seconds and throws the rest away, while a full buffer
    // takes about 10.5 s onto DIN: wait here for as long as the device keeps taking bytes.
    void WaitUntilSent()
    {
        if (m_nBufferSize == 0) {
            return;
        }
        std::unique_ptr<snd_rawmidi_status_t, void (*)(snd_rawmidi_status_t*)> status(nullptr,
                                                                                       &snd_rawmidi_status_free);
        snd_rawmidi_status_t* raw = nullptr;
        if (snd_rawmidi_status_malloc(&raw) < 0) {
            return;
        }
        status.reset(raw);
        size_t lastFree = 0;
        auto lastProgress = std::chrono::steady_clock::now();
        for (;;) {
            if (snd_rawmidi_status(m_pOut, status.get()) < 0) {
                return;
            }
            const size_t free = snd_rawmidi_status_get_avail(status.get());
            if (free >= m_nBufferSize) {
                return;
            }
            const auto now = std::chrono::steady_clock::now();
            if (free != lastFree) {
                lastFree = free;
                lastProgress = now;
            } else if (now - lastProgress > kStallLimit) {
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    void Shut()
    {
        if (m_pOut == nullptr) {
            return;
        }
        WaitUntilSent();
        (void)snd_rawmidi_nonblock(m_pOut, 0);
        (void)snd_rawmidi_drain(m_pOut);
        (void)snd_rawmidi_close(m_pOut);
        m_pOut = nullptr;
    }

    snd_rawmidi_t* m_pOut;
    size_t m_nBufferSize = 0;
    std::deque<CPending> m_queue;
    bool m_bFailed = false;
};

int ErrorToResult(int err)
{
    switch (err) {
    case -EBUSY:
        return kMidiErrAllocated;   // rawmidi ports are opened exclusively
    case -ENOMEM:
        return kMidiErrNoMem;
    default:
        return kMidiErrBadDevice;
    }
}
}   // namespace

void CAlsaRawMidiOut::ListCardDevice(void* ctlHandle, int card, int device)
{
    auto* ctl = static_cast<snd_ctl_t*>(ctlHandle);
    snd_rawmidi_info_t* raw = nullptr;
    if (snd_rawmidi_info_malloc(&raw) < 0) {
        return;
    }
    const std::unique_ptr<snd_rawmidi_info_t, void (*)(snd_rawmidi_info_t*)> info(raw, &snd_rawmidi_info_free);
    snd_rawmidi_info_set_device(info.get(), static_cast<unsigned>(device));
    snd_rawmidi_info_set_stream(info.get(), SND_RAWMIDI_STREAM_OUTPUT);
    snd_rawmidi_info_set_subdevice(info.get(), 0);
    if (snd_ctl_rawmidi_info(ctl, info.get()) < 0) {
        return;   // an input-only device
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
    std::unique_ptr<CRawMidiDevice> opened(new (std::nothrow) CRawMidiDevice(out));   // closes `out` from here on
    if (opened == nullptr) {
        (void)snd_rawmidi_close(out);
        return kMidiErrNoMem;
    }

    snd_rawmidi_params_t* raw = nullptr;
    if (snd_rawmidi_params_malloc(&raw) < 0) {
        return kMidiErrNoMem;
    }
    const std::unique_ptr<snd_rawmidi_params_t, void (*)(snd_rawmidi_params_t*)> params(raw,
                                                                                      &snd_rawmidi_params_free);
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
