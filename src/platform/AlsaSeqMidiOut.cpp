#include "platform/AlsaSeqMidiOut.h"

#include <alsa/asoundlib.h>

#include <cerrno>
#include <deque>
#include <memory>
#include <new>

#include "platform/AlsaQuiet.h"
#include "platform/MidiOutDeviceBase.h"

namespace
{
// The most cells the kernel grants a client's output pool.
constexpr size_t kOutputPool = 2000;

using CSeqHandle = std::unique_ptr<snd_seq_t, int (*)(snd_seq_t*)>;

CSeqHandle OpenSequencer()
{
    QuietAlsaLibrary();
    snd_seq_t* seq = nullptr;
    if (snd_seq_open(&seq, "default", SND_SEQ_OPEN_OUTPUT, SND_SEQ_NONBLOCK) < 0) {
        return CSeqHandle(nullptr, &snd_seq_close);
    }
    return CSeqHandle(seq, &snd_seq_close);
}

class CSeqDevice final : public CMidiOutDeviceBase
{
public:
    CSeqDevice(CSeqHandle seq, int port, int destClient, int destPort)
        // Sequencer addresses are bytes; the numbers come from the sequencer itself.
        : m_seq(std::move(seq)), m_nPort(static_cast<uint8_t>(port)), m_nDestClient(static_cast<uint8_t>(destClient)),
          m_nDestPort(static_cast<uint8_t>(destPort))
    {
    }

    ~CSeqDevice() override = default;   // the owner keeps the headers; the handle closes itself

    int LongMsg(CMidiHdr& hdr) override
    {
        if (const int check = CheckLongMsg(hdr); check != kMidiOk) {
            return check;
        }
        if (m_bFailed) {
            return kMidiErrError;
        }
        try {
            m_queue.push_back(&hdr);
        } catch (const std::bad_alloc&) {
            return kMidiErrNoMem;
        }
        MarkQueued(hdr);
        if (m_queue.size() == 1) {
            const int err = Deliver(hdr);
            if (err != 0 && err != -EAGAIN) {
                m_queue.clear();
                hdr.dwFlags.fetch_and(~kMhdrInQueue);
                return err == -ENOMEM ? kMidiErrNoMem : kMidiErrError;
            }
        }
        return kMidiOk;
    }

    bool Poll(CMidiHdr& hdr) override
    {
        while (!m_queue.empty() && !m_bFailed) {
            const int err = Deliver(*m_queue.front());
            if (err == -EAGAIN) {
                break;
            }
            if (err != 0) {
                m_bFailed = true;   // the header stays unfinished, so the send times out as failed
                break;
            }
        }
        return IsDone(hdr);
    }

    int Reset() override
    {
        for (CMidiHdr* hdr : m_queue) {
            MarkDone(*hdr);
        }
        m_queue.clear();
        return kMidiOk;
    }

    int Close() override
    {
        if (!m_queue.empty()) {
            return kMidiErrStillPlaying;
        }
        // Direct events were delivered inside the write: nothing is left to drain.
        m_seq.reset();
        return kMidiOk;
    }

private:
    // Sends the front message as one direct SysEx event; 0 once the sequencer took it whole.
    int Deliver(CMidiHdr& hdr)
    {
        snd_seq_event_t ev;
        snd_seq_ev_clear(&ev);
        snd_seq_ev_set_source(&ev, m_nPort);
        snd_seq_ev_set_dest(&ev, m_nDestClient, m_nDestPort);
        snd_seq_ev_set_direct(&ev);
        // alsa-lib copies the bytes into its own buffer and never writes through this pointer.
        snd_seq_ev_set_sysex(&ev, hdr.dwBufferLength, const_cast<uint8_t*>(hdr.lpData));
        const int result = snd_seq_event_output_direct(m_seq.get(), &ev);
        if (result < 0) {
            return result;
        }
        MarkDone(hdr);
        m_queue.pop_front();
        return 0;
    }

    CSeqHandle m_seq;
    uint8_t m_nPort;
    uint8_t m_nDestClient;
    uint8_t m_nDestPort;
    std::deque<CMidiHdr*> m_queue;
    bool m_bFailed = false;
};
}   // namespace

CAlsaSeqMidiOut::CAlsaSeqMidiOut(std::string clientName) : m_strClientName(std::move(clientName)) {}

std::vector<std::string> CAlsaSeqMidiOut::ListDevices()
{
    m_ports.clear();
    const CSeqHandle seq = OpenSequencer();
    if (seq == nullptr) {
        return {};
    }
    snd_seq_client_info_t* rawClient = nullptr;
    snd_seq_port_info_t* rawPort = nullptr;
    if (snd_seq_client_info_malloc(&rawClient) < 0) {
        return {};
    }
    const std::unique_ptr<snd_seq_client_info_t, void (*)(snd_seq_client_info_t*)> client(
        rawClient, &snd_seq_client_info_free);
    if (snd_seq_port_info_malloc(&rawPort) < 0) {
        return {};
    }
    const std::unique_ptr<snd_seq_port_info_t, void (*)(snd_seq_port_info_t*)> port(rawPort,
                                                                                   &snd_seq_port_info_free);
    const int self = snd_seq_client_id(seq.get());
    constexpr unsigned kWritable = SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE;

    std::vector<std::string> names;
    snd_seq_client_info_set_client(client.get(), -1);
    while (snd_seq_query_next_client(seq.get(), client.get()) >= 0) {
        const int id = snd_seq_client_info_get_client(client.get());
        if (id == self || snd_seq_client_info_get_type(client.get()) == SND_SEQ_KERNEL_CLIENT) {
            continue;
        }
        snd_seq_port_info_set_client(port.get(), id);
        snd_seq_port_info_set_port(port.get(), -1);
        while (snd_seq_query_next_port(seq.get(), port.get()) >= 0) {
            const unsigned caps = snd_seq_port_info_get_capability(port.get());
            if ((caps & kWritable) != kWritable || (caps & SND_SEQ_PORT_CAP_NO_EXPORT) != 0 ||
                (snd_seq_port_info_get_type(port.get()) & SND_SEQ_PORT_TYPE_MIDI_GENERIC) == 0) {
                continue;
            }
            m_ports.push_back({id, snd_seq_port_info_get_port(port.get())});
            names.push_back(std::string(snd_seq_client_info_get_name(client.get())) + ":" +
                            snd_seq_port_info_get_name(port.get()));
        }
    }
    return names;
}

int CAlsaSeqMidiOut::Open(size_t index, std::unique_ptr<IMidiOutDevice>& device)
{
    if (index >= m_ports.size()) {
        return kMidiErrBadDevice;
    }
    CSeqHandle seq = OpenSequencer();
    if (seq == nullptr) {
        return kMidiErrBadDevice;
    }
    (void)snd_seq_set_client_name(seq.get(), m_strClientName.c_str());
    const int port = snd_seq_create_simple_port(seq.get(), "out", SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ,
                                                SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
    if (port < 0 || snd_seq_set_output_buffer_size(seq.get(), kOutputBufferSize) < 0) {
        return kMidiErrError;
    }
    // Best effort: direct events go past our pool into the receiver's, but nothing of ours should
    // be the smaller limit.
    (void)snd_seq_set_client_pool_output(seq.get(), kOutputPool);
    std::unique_ptr<CSeqDevice> opened(
        new (std::nothrow) CSeqDevice(std::move(seq), port, m_ports[index].m_nClient, m_ports[index].m_nPort));
    if (opened == nullptr) {
        return kMidiErrNoMem;
    }
    device = std::move(opened);
    return kMidiOk;
}
