#include "platform/JackMidiOut.h"

#include <jack/jack.h>
#include <jack/midiport.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/MidiOutDeviceBase.h"
#include "platform/XrunDoubt.h"

namespace
{
void QuietMessage(const char*) {}

// Bounds for the waits on the server's process cycles: generous, since a loaded machine may run
// a cycle late, but finite, so a stalled server fails an open instead of hanging it.
constexpr auto kCycleWait = std::chrono::seconds(3);
constexpr auto kLookWait = std::chrono::milliseconds(25);   // a look is one step of a 10 ms-paced loop

class CJackDevice final : public CMidiOutDeviceBase
{
public:
    explicit CJackDevice(std::shared_ptr<std::atomic<uint64_t>> messagesAtXruns)
        : m_pMessagesAtXruns(std::move(messagesAtXruns))
    {
    }
    CJackDevice(const CJackDevice&) = delete;
    CJackDevice& operator=(const CJackDevice&) = delete;

    ~CJackDevice() override
    {
        {
            // Forget queued headers: after deactivation the callback can no longer reach them.
            std::lock_guard<std::mutex> guard(m_queueLock);
            m_nCount = 0;
        }
        Shut();
    }

    // libjack frees every client of a server that has gone away the next time any client is
    // opened in the process, so a device still holding one then would later close a freed
    // client. Before this file opens a client, every device whose server is gone closes its
    // own. UI thread, like every open and close.
    static void CloseClientsOfGoneServers()
    {
        std::lock_guard<std::mutex> guard(s_openLock);
        std::erase_if(s_open, [](CJackDevice* device) {
            if (!device->m_bShutdown.load()) {
                return false;
            }
            device->CloseClient();
            return true;
        });
    }

    // Registers the client and its port, connects to target and waits until the connection
    // carries data, so the first message cannot be written into an unconnected port.
    [[nodiscard]] int Start(const std::string& clientName, const std::string& target)
    {
        CloseClientsOfGoneServers();
        jack_status_t status{};
        m_pClient = jack_client_open(clientName.c_str(), JackNoStartServer, &status);
        if (m_pClient == nullptr) {
            return kMidiErrBadDevice;
        }
        {
            std::lock_guard<std::mutex> guard(s_openLock);
            s_open.push_back(this);
        }
        m_pPort = jack_port_register(m_pClient, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
        if (m_pPort == nullptr || jack_set_process_callback(m_pClient, &CJackDevice::Process, this) != 0) {
            return kMidiErrError;
        }
        jack_on_shutdown(m_pClient, &CJackDevice::OnShutdown, this);
        m_pNotifiedClient.store(m_pClient);
        if (jack_set_xrun_callback(m_pClient, &CJackDevice::OnXrun, this) != 0) {
            return kMidiErrError;
        }
        if (jack_activate(m_pClient) != 0) {
            return kMidiErrError;
        }
        m_bActive = true;
        const int connected = jack_connect(m_pClient, jack_port_name(m_pPort), target.c_str());
        if (connected != 0 && connected != EEXIST) {
            return kMidiErrBadDevice;
        }
        // The server switches to a new graph at a cycle's start: two whole cycles after the
        // connection was made, the callback writes into a connected port.
        if (!WaitCycles(2) || m_nMaxEvent.load() == 0) {
            return kMidiErrError;
        }
        return kMidiOk;
    }

    // An empty port buffer's largest event, as the process callback last saw it.
    [[nodiscard]] uint32_t GetMaxMessageSize() const override { return m_nMaxEvent.load(); }

    int LongMsg(CMidiHdr& hdr) override
    {
        if (const int check = CheckLongMsg(hdr); check != kMidiOk) {
            return check;
        }
        if (m_bShutdown.load()) {
            return kMidiErrError;
        }
        if (hdr.dwBufferLength > m_nMaxEvent.load()) {
            return kMidiErrTooLarge;
        }
        std::lock_guard<std::mutex> guard(m_queueLock);
        if (m_nCount == m_queue.size()) {
            return kMidiErrNoMem;
        }
        MarkQueued(hdr);
        m_queue[(m_nHead + m_nCount) % m_queue.size()] = &hdr;
        ++m_nCount;
        return kMidiOk;
    }

    // One look waits for the message to be written, up to two process cycles: the next cycle
    // normally takes it, so the look loop seldom needs its 10 ms pause and the song's timing
    // does not pay for it. A port connected nowhere still ends the look after two cycles.
    bool Poll(CMidiHdr& hdr) override
    {
        const uint64_t target = m_nCycles.load() + 2;
        const auto deadline = std::chrono::steady_clock::now() + kLookWait;
        while (!IsDone(hdr) && m_nCycles.load() < target && !m_bShutdown.load() &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(UntilNextCycle());
        }
        return IsDone(hdr);
    }

    int Reset() override
    {
        std::lock_guard<std::mutex> guard(m_queueLock);
        for (; m_nCount > 0; --m_nCount) {
            MarkDone(*m_queue[m_nHead]);
            m_nHead = (m_nHead + 1) % m_queue.size();
        }
        return kMidiOk;
    }

    int Close() override
    {
        {
            std::lock_guard<std::mutex> guard(m_queueLock);
            if (m_nCount != 0) {
                return kMidiErrStillPlaying;
            }
        }
        // What the last cycle wrote is read by the receiving clients within that same cycle;
        // one more whole cycle makes sure it has left before the port goes.
        (void)WaitCycles(2);
        Shut();
        return kMidiOk;
    }

private:
    static int Process(jack_nframes_t frames, void* arg)
    {
        auto* self = static_cast<CJackDevice*>(arg);
        void* buffer = jack_port_get_buffer(self->m_pPort, frames);
        jack_midi_clear_buffer(buffer);
        self->m_nMaxEvent.store(static_cast<uint32_t>(jack_midi_max_event_size(buffer)));
        // Never block the server's thread: when the sender holds the queue, try next cycle.
        // A port that is connected nowhere would swallow the message, so it waits instead.
        uint32_t written = 0;
        if (jack_port_connected(self->m_pPort) > 0 && self->m_queueLock.try_lock()) {
            while (self->m_nCount > 0) {
                CMidiHdr& hdr = *self->m_queue[self->m_nHead];
                if (jack_midi_max_event_size(buffer) < hdr.dwBufferLength ||
                    jack_midi_event_write(buffer, 0, hdr.lpData, hdr.dwBufferLength) != 0) {
                    break;   // the buffer is full for this cycle; the rest goes in the next one
                }
                MarkDone(hdr);
                self->m_nHead = (self->m_nHead + 1) % self->m_queue.size();
                --self->m_nCount;
                ++written;
            }
            self->m_queueLock.unlock();
        }
        if (written != 0) {
            self->m_doubt.NoteWrites(jack_last_frame_time(self->m_pClient), written);
        }
        self->m_nCycles.fetch_add(1);
        return 0;
    }

    // About the time left in the current process cycle, so a look wakes once per cycle.
    std::chrono::microseconds UntilNextCycle() const
    {
        constexpr auto kMin = std::chrono::microseconds(300);
        // The UI thread may close the client of a server that has gone while a look is under way.
        std::lock_guard<std::mutex> guard(m_clientLock);
        if (m_pClient == nullptr) {
            return kMin;
        }
        const jack_nframes_t period = jack_get_buffer_size(m_pClient);
        const jack_nframes_t rate = jack_get_sample_rate(m_pClient);
        const jack_nframes_t since = jack_frames_since_cycle_start(m_pClient);
        if (rate == 0 || since >= period) {
            return kMin;
        }
        const auto left = std::chrono::microseconds(uint64_t{period - since} * 1000000u / rate);
        return std::max(left + kMin, kMin);
    }

    static void OnShutdown(void* arg) { static_cast<CJackDevice*>(arg)->m_bShutdown.store(true); }

    // The server fell behind: messages of the cycle it is about may never reach the receiver
    // (its cycle may be skipped, or run after our next cycle cleared the buffer). On the server's
    // notification thread, which the client's close stops before the client goes.
    static int OnXrun(void* arg)
    {
        auto* self = static_cast<CJackDevice*>(arg);
        jack_client_t* client = self->m_pNotifiedClient.load();
        self->m_pMessagesAtXruns->fetch_add(
            self->m_doubt.OnXrun(jack_last_frame_time(client), jack_get_buffer_size(client)));
        return 0;
    }

    // Waits until `cycles` more process cycles have ended; false when the server stopped or the
    // bound ran out.
    bool WaitCycles(uint64_t cycles)
    {
        const uint64_t target = m_nCycles.load() + cycles;
        const auto deadline = std::chrono::steady_clock::now() + kCycleWait;
        while (m_nCycles.load() < target) {
            if (m_bShutdown.load() || std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    void Shut()
    {
        {
            std::lock_guard<std::mutex> guard(s_openLock);
            std::erase(s_open, this);
        }
        CloseClient();
    }

    void CloseClient()
    {
        std::lock_guard<std::mutex> guard(m_clientLock);
        if (m_pClient == nullptr) {
            return;
        }
        if (m_bActive) {
            (void)jack_deactivate(m_pClient);   // the callback has returned for good after this
            m_bActive = false;
        }
        (void)jack_client_close(m_pClient);
        m_pClient = nullptr;
        m_pPort = nullptr;
    }

    // Guards the client against being closed on the UI thread while the worker's look asks it
    // about the cycle; the process callback never takes it.
    mutable std::mutex m_clientLock;
    jack_client_t* m_pClient = nullptr;
    jack_port_t* m_pPort = nullptr;
    bool m_bActive = false;
    std::atomic<bool> m_bShutdown{false};
    std::atomic<uint32_t> m_nMaxEvent{0};   // largest event an empty port buffer takes
    std::atomic<uint64_t> m_nCycles{0};

    // m_pClient as the notification thread sees it: set before the callback is registered and
    // left as it is, since the callback never runs after the client's close.
    std::atomic<jack_client_t*> m_pNotifiedClient{nullptr};
    CXrunDoubt m_doubt;
    std::shared_ptr<std::atomic<uint64_t>> m_pMessagesAtXruns;

    // Devices whose client is open, for CloseClientsOfGoneServers.
    static inline std::mutex s_openLock;
    static inline std::vector<CJackDevice*> s_open;

    // Headers waiting for the callback, oldest first. A fixed ring: the callback never allocates.
    std::mutex m_queueLock;
    std::array<CMidiHdr*, 64> m_queue{};
    size_t m_nHead = 0;
    size_t m_nCount = 0;
};
}   // namespace

CJackMidiOut::CJackMidiOut(std::string clientName) : m_strClientName(std::move(clientName)) {}

void CJackMidiOut::QuietLibrary()
{
    static std::once_flag once;
    std::call_once(once, [] {
        jack_set_error_function(&QuietMessage);
        jack_set_info_function(&QuietMessage);
    });
}

std::vector<std::string> CJackMidiOut::ListDevices()
{
    QuietLibrary();
    m_ports.clear();
    CJackDevice::CloseClientsOfGoneServers();
    jack_status_t status{};
    const std::unique_ptr<jack_client_t, int (*)(jack_client_t*)> client(
        jack_client_open((m_strClientName + "-list").c_str(), JackNoStartServer, &status), &jack_client_close);
    if (client == nullptr) {
        return {};
    }
    // Our own clients have only output ports, so every MIDI input port belongs to another client.
    const std::unique_ptr<const char*, void (*)(void*)> ports(
        jack_get_ports(client.get(), nullptr, JACK_DEFAULT_MIDI_TYPE, JackPortIsInput), &jack_free);
    for (const char** port = ports.get(); port != nullptr && *port != nullptr; ++port) {
        m_ports.emplace_back(*port);
    }
    return m_ports;
}

int CJackMidiOut::Open(size_t index, std::unique_ptr<IMidiOutDevice>& device)
{
    if (index >= m_ports.size()) {
        return kMidiErrBadDevice;
    }
    return OpenPort(m_ports[index], device);
}

int CJackMidiOut::OpenPort(const std::string& portName, std::unique_ptr<IMidiOutDevice>& device)
{
    QuietLibrary();
    auto opened = std::make_unique<CJackDevice>(m_pMessagesAtXruns);
    const int result = opened->Start(m_strClientName, portName);
    if (result != kMidiOk) {
        return result;   // the half-made client goes with the device
    }
    device = std::move(opened);
    return kMidiOk;
}
