#include "platform/AlsaSeqMidiOut.h"

#include <alsa/asoundlib.h>

#include <cerrno>
#include <memory>
#include <new>
#include <string>

#include "platform/AlsaQuiet.h"
#include "platform/MidiOutDeviceBase.h"

namespace {
// The most cells the kernel grants a client's output pool.
constexpr size_t kOutputPool = 2000;

using CSeqHandle = std::unique_ptr<snd_seq_t, int (*)(snd_seq_t*)>;

CSeqHandle OpenSequencer(int streams = SND_SEQ_OPEN_OUTPUT)
{
    QuietAlsaLibrary();
    snd_seq_t* seq = nullptr;
    if (snd_seq_open(&seq, "default", streams, SND_SEQ_NONBLOCK) < 0) {
        return CSeqHandle(nullptr, &snd_seq_close);
    }
    return CSeqHandle(seq, &snd_seq_close);
}

std::string PortName(snd_seq_client_info_t* client, snd_seq_port_info_t* port)
{
    return std::string(snd_seq_client_info_get_name(client)) + ":" + snd_seq_port_info_get_name(port);
}

// True while client:port is still the port listed under this name: a client that went away
// leaves its number to the next one that comes.
bool IsNamed(snd_seq_t* seq, int clientId, int portId, const std::string& name)
{
    snd_seq_client_info_t* rawClient = nullptr;
    snd_seq_port_info_t* rawPort = nullptr;
    if (snd_seq_client_info_malloc(&rawClient) < 0) {
        return false;
    }
    const std::unique_ptr<snd_seq_client_info_t, void (*)(snd_seq_client_info_t*)> client(
        rawClient, &snd_seq_client_info_free);
    if (snd_seq_port_info_malloc(&rawPort) < 0) {
        return false;
    }
    const std::unique_ptr<snd_seq_port_info_t, void (*)(snd_seq_port_info_t*)> port(rawPort,
                                                                                    &snd_seq_port_info_free);
    return snd_seq_get_any_client_info(seq, clientId, client.get()) >= 0 &&
           snd_seq_get_any_port_info(seq, clientId, portId, port.get()) >= 0 &&
           PortName(client.get(), port.get()) == name;
}

std::string RefusalText(int err)
{
    switch (err) {
    case -EAGAIN:
    case -ENOMEM:
    case -ENOSPC:
        // The kernel then empties that queue at the receiver's next read, so what it had not
        // read yet is gone too: the user must hear that, not only that this message failed.
        return "the receiving program's input queue is full (it reads too slowly, or its pool is too small "
               "for this message); the sequencer then empties that queue, so messages it had not read yet "
               "are lost too";
    case -ENOENT:
    case -ENXIO:
    case -EPERM:
        return kMidiDisconnectedText; // the receiving client or its port has gone
    case -EINVAL:
        return "the message is larger than the sequencer can carry whole";
    default:
        return std::string("the sequencer refused the message (") + snd_strerror(err) + ")";
    }
}

// Each message goes as one direct event, delivered into the receiver's queue inside the write:
// accepted whole, or refused. A refusal is never retried: the kernel marks the receiver's queue
// as overflowed and empties it at its next read, messages already counted as delivered included.
class CSeqDevice final : public CMidiOutDeviceBase
{
  public:
    CSeqDevice(CSeqHandle seq, int port, int destClient, int destPort)
        // Sequencer addresses are bytes; the numbers come from the sequencer itself.
        : m_seq(std::move(seq)), m_nPort(static_cast<uint8_t>(port)),
          m_nDestClient(static_cast<uint8_t>(destClient)), m_nDestPort(static_cast<uint8_t>(destPort))
    {}

    ~CSeqDevice() override = default; // the handle closes itself

    int LongMsg(CMidiHdr& hdr) override
    {
        if (const int check = CheckLongMsg(hdr); check != kMidiOk) {
            return check;
        }
        if (!m_strError.empty()) {
            return kMidiErrError;
        }
        // A client that took the gone one's number must not get its messages.
        if (CheckGone()) {
            return kMidiErrError;
        }
        snd_seq_event_t ev;
        snd_seq_ev_clear(&ev);
        snd_seq_ev_set_source(&ev, m_nPort);
        snd_seq_ev_set_dest(&ev, m_nDestClient, m_nDestPort);
        snd_seq_ev_set_direct(&ev);
        // alsa-lib copies the bytes into its own buffer and never writes through this pointer.
        snd_seq_ev_set_sysex(&ev, hdr.dwBufferLength, const_cast<uint8_t*>(hdr.lpData));
        if (const int result = snd_seq_event_output_direct(m_seq.get(), &ev); result < 0) {
            m_strError = RefusalText(result);
            m_bQueueEmptied = result == -EAGAIN || result == -ENOMEM || result == -ENOSPC;
            return result == -EINVAL ? kMidiErrTooLarge : kMidiErrError;
        }
        MarkQueued(hdr);
        MarkDone(hdr);
        return kMidiOk;
    }

    bool Poll(CMidiHdr& hdr) override { return IsDone(hdr); }

    // Nothing is ever held: a message is delivered or refused inside LongMsg.
    int Reset() override { return kMidiOk; }

    int Close() override
    {
        m_seq.reset();
        return kMidiOk;
    }

    [[nodiscard]] std::string GetErrorText() const override { return m_strError; }
    [[nodiscard]] bool FailureLosesEarlier() const override { return m_bQueueEmptied; }

    // Reads what the system announced since the last look: the receiving client's or port's
    // exit means the device went away (a USB device's client goes when it is unplugged).
    [[nodiscard]] bool CheckGone() override
    {
        if (m_bGone || m_seq == nullptr) {
            return m_bGone;
        }
        // Bounded: the announcements of a busy system are not all ours to wait for.
        for (int i = 0; i < 256 && snd_seq_event_input_pending(m_seq.get(), 1) > 0; ++i) {
            snd_seq_event_t* ev = nullptr;
            if (snd_seq_event_input(m_seq.get(), &ev) < 0 || ev == nullptr) {
                break;
            }
            const bool clientGone =
                ev->type == SND_SEQ_EVENT_CLIENT_EXIT && ev->data.addr.client == m_nDestClient;
            const bool portGone = ev->type == SND_SEQ_EVENT_PORT_EXIT &&
                                  ev->data.addr.client == m_nDestClient && ev->data.addr.port == m_nDestPort;
            if (clientGone || portGone) {
                m_bGone = true;
                m_strError = kMidiDisconnectedText;
                break;
            }
        }
        return m_bGone;
    }

  private:
    CSeqHandle m_seq;
    uint8_t m_nPort;
    uint8_t m_nDestClient;
    uint8_t m_nDestPort;
    std::string m_strError;
    bool m_bQueueEmptied = false;
    bool m_bGone = false;
};
} // namespace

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
            std::string name = PortName(client.get(), port.get());
            m_ports.push_back({id, snd_seq_port_info_get_port(port.get()), name});
            names.push_back(std::move(name));
        }
    }
    return names;
}

int CAlsaSeqMidiOut::Open(size_t index, std::unique_ptr<IMidiOutDevice>& device)
{
    if (index >= m_ports.size()) {
        return kMidiErrBadDevice;
    }
    CSeqHandle seq = OpenSequencer(SND_SEQ_OPEN_DUPLEX);
    if (seq == nullptr) {
        return kMidiErrBadDevice;
    }
    const CPort& target = m_ports[index];
    (void)snd_seq_set_client_name(seq.get(), m_strClientName.c_str());
    // The system's announcements come to a port of their own that no one else lists or writes
    // to; subscribed before the name is checked, so no exit after the check goes unseen.
    const int announcements = snd_seq_create_simple_port(seq.get(), "announcements",
                                                         SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_NO_EXPORT,
                                                         SND_SEQ_PORT_TYPE_APPLICATION);
    if (announcements < 0 || snd_seq_connect_from(seq.get(), announcements, SND_SEQ_CLIENT_SYSTEM,
                                                  SND_SEQ_PORT_SYSTEM_ANNOUNCE) < 0) {
        return kMidiErrError;
    }
    if (!IsNamed(seq.get(), target.m_nClient, target.m_nPort, target.m_strName)) {
        return kMidiErrBadDevice;
    }
    const int port =
        snd_seq_create_simple_port(seq.get(), "out", SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ,
                                   SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
    if (port < 0 || snd_seq_set_output_buffer_size(seq.get(), kOutputBufferSize) < 0) {
        return kMidiErrError;
    }
    // Best effort: direct events go past our pool into the receiver's, but nothing of ours should
    // be the smaller limit.
    (void)snd_seq_set_client_pool_output(seq.get(), kOutputPool);
    std::unique_ptr<CSeqDevice> opened(
        new (std::nothrow) CSeqDevice(std::move(seq), port, target.m_nClient, target.m_nPort));
    if (opened == nullptr) {
        return kMidiErrNoMem;
    }
    device = std::move(opened);
    return kMidiOk;
}
