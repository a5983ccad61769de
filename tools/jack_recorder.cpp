// A JACK client that records every MIDI message arriving at its input port, with its arrival
// time: the receiver of the timing benchmarks and of the demo.
//
//     jack_recorder CLIENT_NAME COUNT TIMEOUT_S OUT_FILE
//     jack_recorder --print CLIENT_NAME COUNT TIMEOUT_S
//
// Registers CLIENT_NAME:in and prints "ready" once active. Ends when COUNT messages have
// arrived, after TIMEOUT_S seconds, or on SIGTERM/SIGINT; then writes one line per message to
// OUT_FILE: arrival in microseconds of JACK time, size, and the first 8 bytes in hex. Then,
// for each disturbance the server reported while recording, a line "xrun USEC" (the JACK time
// of the xrun callback) or "gap USEC FRAMES" (a process cycle of this client that did not
// start one period after the one before: FRAMES later, more than a period when a cycle was
// never run, 0 when one was run twice).
// With --print it shows each message as it arrives instead: seconds since the first, size,
// and its bytes (long ones shortened).

#include <jack/jack.h>
#include <jack/midiport.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace {

struct CArrival
{
    jack_time_t m_usec;
    uint32_t m_size;
    uint8_t m_head[8];
    uint8_t m_last;
};

std::atomic<bool> g_stop{false};

// A disturbance of the server's cycle, seen from this client.
struct CDisturbance
{
    bool m_bXrun; // else a gap between two of this client's cycles
    jack_time_t m_usec;
    jack_nframes_t m_frames; // length of the gap
};

struct CRecorder
{
    jack_client_t* m_client = nullptr;
    jack_port_t* m_port = nullptr;
    std::vector<CArrival> m_arrivals; // preallocated: the process callback never allocates
    std::atomic<size_t> m_count{0};
    jack_nframes_t m_lastCycle = 0;
    bool m_bStarted = false;
    std::vector<CDisturbance> m_disturbances = std::vector<CDisturbance>(4096);
    std::atomic<size_t> m_nDisturbances{0};
};

// Called from the process callback and from the server's notification thread.
void Note(CRecorder& rec, const CDisturbance& d)
{
    static std::mutex lock;
    std::lock_guard<std::mutex> guard(lock);
    const size_t n = rec.m_nDisturbances.load(std::memory_order_relaxed);
    if (n < rec.m_disturbances.size()) {
        rec.m_disturbances[n] = d;
        rec.m_nDisturbances.store(n + 1, std::memory_order_release);
    }
}

int OnXrun(void* arg)
{
    auto* rec = static_cast<CRecorder*>(arg);
    Note(*rec, {true, jack_get_time(), 0});
    return 0;
}

int Process(jack_nframes_t frames, void* arg)
{
    auto* rec = static_cast<CRecorder*>(arg);
    void* buffer = jack_port_get_buffer(rec->m_port, frames);
    const jack_nframes_t cycleStart = jack_last_frame_time(rec->m_client);
    if (rec->m_bStarted && cycleStart - rec->m_lastCycle != frames) {
        Note(*rec, {false, jack_frames_to_time(rec->m_client, cycleStart), cycleStart - rec->m_lastCycle});
    }
    rec->m_bStarted = true;
    rec->m_lastCycle = cycleStart;
    const uint32_t events = jack_midi_get_event_count(buffer);
    for (uint32_t i = 0; i < events; ++i) {
        jack_midi_event_t event;
        if (jack_midi_event_get(&event, buffer, i) != 0) {
            continue;
        }
        const size_t n = rec->m_count.load(std::memory_order_relaxed);
        if (n >= rec->m_arrivals.size()) {
            break;
        }
        CArrival& a = rec->m_arrivals[n];
        a.m_usec = jack_frames_to_time(rec->m_client, cycleStart + event.time);
        a.m_size = static_cast<uint32_t>(event.size);
        std::memset(a.m_head, 0, sizeof a.m_head);
        std::memcpy(a.m_head, event.buffer, event.size < 8 ? event.size : 8);
        a.m_last = event.size > 0 ? event.buffer[event.size - 1] : 0;
        rec->m_count.store(n + 1, std::memory_order_release);
    }
    return 0;
}

} // namespace

void Print(const CArrival& a, jack_time_t first)
{
    std::printf("%8.3f s  %5u bytes ", static_cast<double>(a.m_usec - first) / 1e6, a.m_size);
    for (uint32_t i = 0; i < a.m_size && i < 8; ++i) {
        std::printf(" %02x", a.m_head[i]);
    }
    if (a.m_size > 9) {
        std::printf(" ...");
    }
    if (a.m_size > 8) {
        std::printf(" %02x", a.m_last);
    }
    std::printf("\n");
    std::fflush(stdout);
}

int main(int argc, char** argv)
{
    const bool print = argc > 1 && std::strcmp(argv[1], "--print") == 0;
    if (print) {
        --argc;
        ++argv;
    }
    if (argc != (print ? 4 : 5)) {
        std::fprintf(stderr, "usage: jack_recorder CLIENT_NAME COUNT TIMEOUT_S OUT_FILE\n"
                             "       jack_recorder --print CLIENT_NAME COUNT TIMEOUT_S\n");
        return 2;
    }
    const size_t count = std::strtoul(argv[2], nullptr, 10);
    const double timeout = std::strtod(argv[3], nullptr);
    std::signal(SIGTERM, [](int) { g_stop = true; });
    std::signal(SIGINT, [](int) { g_stop = true; });

    CRecorder rec;
    rec.m_arrivals.resize(count);
    jack_status_t status;
    rec.m_client = jack_client_open(argv[1], JackNoStartServer, &status);
    if (rec.m_client == nullptr) {
        std::fprintf(stderr, "jack_recorder: no JACK server\n");
        return 1;
    }
    rec.m_port = jack_port_register(rec.m_client, "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    jack_set_process_callback(rec.m_client, Process, &rec);
    jack_set_xrun_callback(rec.m_client, OnXrun, &rec);
    if (rec.m_port == nullptr || jack_activate(rec.m_client) != 0) {
        std::fprintf(stderr, "jack_recorder: cannot activate\n");
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout);
    size_t printed = 0;
    while (!g_stop && printed < count && std::chrono::steady_clock::now() < deadline) {
        const size_t n = rec.m_count.load(std::memory_order_acquire);
        if (!print) {
            printed = n;
        }
        for (; printed < n; ++printed) {
            Print(rec.m_arrivals[printed], rec.m_arrivals[0].m_usec);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    jack_deactivate(rec.m_client);
    const size_t n = rec.m_count.load(std::memory_order_acquire);
    if (print) {
        for (; printed < n; ++printed) {
            Print(rec.m_arrivals[printed], rec.m_arrivals[0].m_usec);
        }
        jack_client_close(rec.m_client);
        return 0;
    }
    FILE* out = std::fopen(argv[4], "w");
    if (out == nullptr) {
        return 1;
    }
    for (size_t i = 0; i < n; ++i) {
        const CArrival& a = rec.m_arrivals[i];
        std::fprintf(out, "%llu %u ", static_cast<unsigned long long>(a.m_usec), a.m_size);
        for (uint8_t b : a.m_head) {
            std::fprintf(out, "%02x", b);
        }
        std::fprintf(out, "\n");
    }
    const size_t disturbances = rec.m_nDisturbances.load(std::memory_order_acquire);
    for (size_t i = 0; i < disturbances; ++i) {
        const CDisturbance& d = rec.m_disturbances[i];
        if (d.m_bXrun) {
            std::fprintf(out, "xrun %llu\n", static_cast<unsigned long long>(d.m_usec));
        } else {
            std::fprintf(out, "gap %llu %u\n", static_cast<unsigned long long>(d.m_usec), d.m_frames);
        }
    }
    std::fclose(out);
    jack_client_close(rec.m_client);
    return 0;
}
