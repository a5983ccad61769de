// Loading throughput of CSong::LoadImage on two generated images (fixed seed, built in memory):
//   SysExHeavy   about 50 MB: 4 tracks of SysEx messages of 200 to 2000 bytes
//   ChannelDense about 10 MB: 16 tracks of small channel messages in running status
// Reported as bytes of image per second.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <stdexcept>
#include <string>

#include "songs/Song.h"
#include "support/SmfBuilder.h"

namespace {
constexpr size_t kSysExImageBytes = 50u << 20;
constexpr size_t kChannelImageBytes = 10u << 20;

// 0 to n - 1.
uint32_t Below(std::mt19937& random, uint32_t n)
{
    return static_cast<uint32_t>(random() % n);
}

CBytes SysExHeavyImage()
{
    std::mt19937 random(20240611);
    CSmfBuilder smf(480);
    constexpr int kTracks = 4;
    for (int t = 0; t < kTracks; ++t) {
        CSmfTrackBuilder& track = smf.Track();
        track.Name(0, "Dump part " + std::to_string(t + 1)).Tempo(0, 500000);
        while (track.GetBody().size() < kSysExImageBytes / kTracks) {
            CBytes body(200 + Below(random, 1801));
            body[0] = 0x41; // a maker id, then data bytes, then F7
            for (size_t i = 1; i + 1 < body.size(); ++i)
                body[i] = static_cast<uint8_t>(Below(random, 128));
            body.back() = 0xF7;
            track.SysEx(Below(random, 200), body);
        }
        track.EndOfTrack(0);
    }
    return smf.Build();
}

CBytes ChannelDenseImage()
{
    std::mt19937 random(19830801);
    CSmfBuilder smf(96);
    constexpr int kTracks = 16;
    for (int t = 0; t < kTracks; ++t) {
        CSmfTrackBuilder& track = smf.Track();
        track.Event(0, {static_cast<uint8_t>(0xC0 | t), static_cast<uint8_t>(Below(random, 128))});
        track.Event(0, {static_cast<uint8_t>(0x90 | t), 60, 100});
        while (track.GetBody().size() < kChannelImageBytes / kTracks) {
            // Running status: note-ons (velocity 0 as note-off) with small deltas.
            const auto key = static_cast<uint8_t>(36 + Below(random, 48));
            track.Event(Below(random, 24), {key, static_cast<uint8_t>(1 + Below(random, 127))});
            track.Event(Below(random, 24), {key, 0});
        }
        track.EndOfTrack(0);
    }
    return smf.Build();
}

void Load(benchmark::State& state, const CBytes& image)
{
    size_t records = 0;
    for (auto _ : state) {
        CSong song;
        std::string reason;
        if (song.LoadImage(image.data(), image.size(), song.m_events, &reason) != 1)
            throw std::runtime_error("generated image refused: " + reason);
        records = song.m_events.GetSize();
        benchmark::DoNotOptimize(records);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * image.size()));
    state.counters["image_MB"] = static_cast<double>(image.size()) / 1e6;
    state.counters["records"] = static_cast<double>(records);
}

void BM_LoadSysExHeavy(benchmark::State& state)
{
    static const CBytes image = SysExHeavyImage();
    Load(state, image);
}

void BM_LoadChannelDense(benchmark::State& state)
{
    static const CBytes image = ChannelDenseImage();
    Load(state, image);
}
} // namespace

BENCHMARK(BM_LoadSysExHeavy)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_LoadChannelDense)->Unit(benchmark::kMillisecond)->MinTime(2.0);

BENCHMARK_MAIN();
