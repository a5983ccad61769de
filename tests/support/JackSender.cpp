#include "support/JackSender.h"
#include "support/PollUntil.h"

#include <jack/midiport.h>

#include "platform/JackMidiOut.h"

CJackSender::CJackSender(const std::string& clientName)
{
    CJackMidiOut::QuietLibrary();
    jack_status_t status{};
    m_pClient = jack_client_open(clientName.c_str(), JackNoStartServer, &status);
    if (m_pClient == nullptr) {
        m_strError = "cannot open JACK client '" + clientName + "' (status " + std::to_string(status) + ")";
        return;
    }
    m_pOut = jack_port_register(m_pClient, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    if (m_pOut == nullptr || jack_set_process_callback(m_pClient, &Process, this) != 0 ||
        jack_activate(m_pClient) != 0) {
        m_strError = "cannot set up the sending JACK client";
        jack_client_close(m_pClient);
        m_pClient = nullptr;
        return;
    }
    if (!PollUntil(10000, [&] { return GetLargestEvent() != 0; })) {
        m_strError = "the JACK server runs no process cycles";
    }
}

CJackSender::~CJackSender()
{
    Close();
}

void CJackSender::Close()
{
    if (m_pClient != nullptr) {
        jack_deactivate(m_pClient);
        jack_client_close(m_pClient);
        m_pClient = nullptr;
        m_pOut = nullptr;
    }
}

std::string CJackSender::GetPortName() const
{
    return m_pOut != nullptr ? jack_port_name(m_pOut) : std::string();
}

void CJackSender::Play(std::vector<CEvent> plan)
{
    m_plan = std::move(plan);
    m_usec.assign(m_plan.size(), 0);
    m_nNext.store(0);
    m_nWait = 0;
    m_bPlaying.store(true); // publishes the plan to the callback
}

bool CJackSender::WaitPlayed(uint32_t boundMs) const
{
    return PollUntil(boundMs, [&] { return !m_bPlaying.load(); });
}

int CJackSender::Process(jack_nframes_t frames, void* arg)
{
    auto* self = static_cast<CJackSender*>(arg);
    void* buffer = jack_port_get_buffer(self->m_pOut, frames);
    jack_midi_clear_buffer(buffer);
    self->m_nLargestEvent.store(jack_midi_max_event_size(buffer));
    self->m_nConnected.store(jack_port_connected(self->m_pOut));
    if (!self->m_bPlaying.load()) {
        return 0;
    }
    if (self->m_nWait > 0) {
        --self->m_nWait;
        return 0;
    }
    const jack_nframes_t cycleStart = jack_last_frame_time(self->m_pClient);
    size_t next = self->m_nNext.load();
    jack_nframes_t frame = 0;
    bool first = true;
    while (next < self->m_plan.size()) {
        const CEvent& event = self->m_plan[next];
        if (!first && event.m_nCyclesAfter != 0) {
            self->m_nWait = event.m_nCyclesAfter - 1;
            break;
        }
        first = false;
        // Each event at a frame of its own, in order.
        if (jack_midi_event_write(buffer, frame, event.m_bytes.data(), event.m_bytes.size()) != 0) {
            self->m_nRefused.fetch_add(1);
        }
        self->m_usec[next] = jack_frames_to_time(self->m_pClient, cycleStart + frame);
        frame = frame + 1 < frames ? frame + 1 : frame;
        ++next;
    }
    self->m_nNext.store(next);
    if (next == self->m_plan.size()) {
        self->m_bPlaying.store(false);
    }
    return 0;
}
