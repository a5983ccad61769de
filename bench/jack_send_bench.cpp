// How long one CMidiOutPort::SendLong takes over JACK, and how long until the message arrives,
// for SysEx messages of 11 B, 2 KB, 16 KB and 30 KB. Runs its own private jackd (dummy driver,
// 48 kHz, 256-frame periods) and a receiving client, as the tests do.
//
//     build/bench/jack_send_bench [--benchmark_...]
//
// Per size: send_ms_median (SendLong's duration) and arrival_ms_median (from the call until the
// receiver's process callback saw the message), medians over all iterations.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include "platform/RealSystem.h"
#include "platform/SystemMidiOut.h"
#include "sender/MidiOutPort.h"
#include "support/JackReceiver.h"
#include "support/JackServer.h"

namespace {
struct CBed
{
    CJackServer m_server;
    std::unique_ptr<CJackReceiver> m_receiver;
    CRealSystem m_system;
    CSystemMidiOut m_midi;
    std::unique_ptr<CMidiOutPort> m_port;
};

CBed* g_pBed = nullptr; // set up once in main, before any benchmark runs

double Median(std::vector<double> values)
{
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const size_t mid = values.size() / 2;
    return values.size() % 2 != 0 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

void BM_JackSendLong(benchmark::State& state)
{
    const size_t size = static_cast<size_t>(state.range(0));
    std::vector<uint8_t> message(size, 0x11);
    message.front() = 0xF0;
    message.back() = 0xF7;
    CJackReceiver& receiver = *g_pBed->m_receiver;
    CMidiOutPort& port = *g_pBed->m_port;

    std::vector<double> sendMs;
    std::vector<double> arrivalMs;
    for (auto _ : state) {
        const size_t before = receiver.GetCount();
        const auto start = std::chrono::steady_clock::now();
        const bool sent = port.SendLong(message.data(), static_cast<uint32_t>(size));
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        if (!sent || !receiver.WaitForMessages(before + 1)) {
            state.SkipWithError("the message did not arrive");
            break;
        }
        sendMs.push_back(std::chrono::duration<double, std::milli>(end - start).count());
        const auto arrival = std::chrono::steady_clock::time_point(
            std::chrono::nanoseconds(receiver.GetMessage(before).m_nSteadyNs));
        arrivalMs.push_back(std::chrono::duration<double, std::milli>(arrival - start).count());
    }
    state.counters["send_ms_median"] = Median(sendMs);
    state.counters["arrival_ms_median"] = Median(arrivalMs);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}

BENCHMARK(BM_JackSendLong)
    ->Arg(11)
    ->Arg(2048)
    ->Arg(16384)
    ->Arg(30720)
    ->Iterations(100)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char** argv)
{
    CBed bed;
    if (!bed.m_server.IsRunning()) {
        std::fprintf(stderr, "jack_send_bench: %s\n", bed.m_server.GetError().c_str());
        return 1;
    }
    bed.m_receiver = std::make_unique<CJackReceiver>("receiver");
    bed.m_port = std::make_unique<CMidiOutPort>(bed.m_midi, bed.m_system);
    if (!bed.m_receiver->IsRunning() || !bed.m_port->FindDevice(bed.m_receiver->GetPortName()) ||
        !bed.m_port->Open()) {
        std::fprintf(stderr, "jack_send_bench: cannot reach the receiver: %s\n",
                     bed.m_receiver->GetError().c_str());
        return 1;
    }
    g_pBed = &bed;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    bed.m_port->Close();
    return 0;
}
