#include "support/JackReceiver.h"
#include "support/PollUntil.h"

#include <jack/midiport.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "platform/JackBufferRead.h"
#include "platform/JackMidiOut.h"

CJackReceiver::CJackReceiver(const std::string& clientName, size_t byteCapacity, size_t messageCapacity)
    : m_bytes(byteCapacity), m_records(messageCapacity)
{
    CJackMidiOut::QuietLibrary();
    jack_status_t status{};
    m_pClient = jack_client_open(clientName.c_str(), JackNoStartServer, &status);
    if (m_pClient == nullptr) {
        m_strError = "cannot open JACK client '" + clientName + "' (status " + std::to_string(status) + ")";
        return;
    }
    m_pIn = jack_port_register(m_pClient, "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    m_pProbe = jack_port_register(m_pClient, "probe", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    if (m_pIn == nullptr || m_pProbe == nullptr ||
        jack_set_process_callback(m_pClient, &Process, this) != 0 || jack_activate(m_pClient) != 0) {
        m_strError = "cannot set up the receiving JACK client";
        jack_client_close(m_pClient);
        m_pClient = nullptr;
        return;
    }
    if (!WaitForCycles(1)) {
        m_strError = "the JACK server runs no process cycles";
        Close();
    }
}

CJackReceiver::~CJackReceiver()
{
    Close();
}

void CJackReceiver::Close()
{
    if (m_pClient != nullptr) {
        jack_deactivate(m_pClient);
        jack_client_close(m_pClient);
        m_pClient = nullptr;
        m_pIn = nullptr;
        m_pProbe = nullptr;
    }
}

int CJackReceiver::Process(jack_nframes_t frames, void* arg)
{
    auto* self = static_cast<CJackReceiver*>(arg);
    void* probe = jack_port_get_buffer(self->m_pProbe, frames);
    jack_midi_clear_buffer(probe);
    self->m_nLargestEvent.store(jack_midi_max_event_size(probe));

    // With several outputs connected, libjack mixes their buffers into ours here: a copy too.
    BeginJackBufferRead();
    void* in = jack_port_get_buffer(self->m_pIn, frames);
    EndJackBufferRead();
    const jack_nframes_t cycleStart = jack_last_frame_time(self->m_pClient);
    const uint32_t events = jack_midi_get_event_count(in);
    const int64_t steadyNs = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                 std::chrono::steady_clock::now().time_since_epoch())
                                 .count();
    for (uint32_t i = 0; i < events; ++i) {
        jack_midi_event_t event;
        if (jack_midi_event_get(&event, in, i) != 0) {
            continue;
        }
        const size_t n = self->m_nCount.load(std::memory_order_relaxed);
        if (n == self->m_records.size() || self->m_bytes.size() - self->m_nUsed < event.size) {
            self->m_nLost.fetch_add(1);
            continue;
        }
        BeginJackBufferRead();
        std::memcpy(self->m_bytes.data() + self->m_nUsed, event.buffer, event.size);
        EndJackBufferRead();
        self->m_records[n] = {self->m_nUsed, event.size,
                              jack_frames_to_time(self->m_pClient, cycleStart + event.time), steadyNs};
        self->m_nUsed += event.size;
        self->m_nCount.store(n + 1, std::memory_order_release);
    }
    if (events != 0) {
        if (const uint32_t stall = self->m_nStallMs.exchange(0); stall != 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(stall));
        }
    }
    self->m_nCycles.fetch_add(1);
    return 0;
}

std::string CJackReceiver::GetPortName() const
{
    return m_pIn != nullptr ? jack_port_name(m_pIn) : std::string();
}

bool CJackReceiver::WaitForMessages(size_t count, uint32_t boundMs) const
{
    return PollUntil(boundMs, [&] { return GetCount() >= count; });
}

bool CJackReceiver::WaitForCycles(uint64_t cycles, uint32_t boundMs) const
{
    const uint64_t target = m_nCycles.load() + cycles;
    return PollUntil(boundMs, [&] { return m_nCycles.load() >= target; });
}

CJackMessage CJackReceiver::GetMessage(size_t index) const
{
    const CRecord& record = m_records[index];
    const auto first = m_bytes.begin() + static_cast<std::ptrdiff_t>(record.m_nOffset);
    return {std::vector<uint8_t>(first, first + static_cast<std::ptrdiff_t>(record.m_nSize)), record.m_nUsec,
            record.m_nSteadyNs};
}

std::vector<CJackMessage> CJackReceiver::GetMessages() const
{
    const size_t count = GetCount();
    std::vector<CJackMessage> out;
    out.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        out.push_back(GetMessage(i));
    }
    return out;
}
