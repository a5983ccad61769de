// Loading throughput on the benchmark corpus (bench/data/load, made by bench/make_corpus.py):
// every file is read into memory once, then loaded again and again from memory.
//
//     corpus_load_bench [google benchmark flags]   (TOVREX_BENCH_CORPUS names another folder)

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "songs/Song.h"

namespace {

struct CCorpus
{
    std::vector<std::vector<uint8_t>> m_files;
    size_t m_nBytes = 0;
};

// Reads from TOVREX_BENCH_CORPUS if it is set, else from the load folder under TOVREX_BENCH_DATA.
// A folder that cannot be opened makes directory_iterator throw, while one without a matching name
// gives an empty corpus, which LoadCorpus reports.
CCorpus ReadCorpus(const std::string& prefix)
{
    const char* env = std::getenv("TOVREX_BENCH_CORPUS");
    const std::filesystem::path folder = env != nullptr ? env : TOVREX_BENCH_DATA "/load";
    CCorpus corpus;
    std::vector<std::filesystem::path> paths;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        // Searching backwards from position 0 can match only at the start: "sysex-" takes
        // sysex-1.mid but not old-sysex-1.mid.
        if (entry.path().filename().string().rfind(prefix, 0) == 0) {
            paths.push_back(entry.path());
        }
    }
    // Directory order is unspecified; sorting makes runs load the files in the same order.
    std::sort(paths.begin(), paths.end());
    for (const auto& path : paths) {
        std::ifstream in(path, std::ios::binary);
        corpus.m_files.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        corpus.m_nBytes += corpus.m_files.back().size();
    }
    return corpus;
}

void LoadCorpus(benchmark::State& state, const std::string& prefix)
{
    const CCorpus corpus = ReadCorpus(prefix);
    if (corpus.m_files.empty()) {
        state.SkipWithError("no corpus: run bench/make_corpus.py load");
        return;
    }
    for (auto _ : state) {
        for (const auto& file : corpus.m_files) {
            // A fresh song for each file keeps one load's events out of the next; building and
            // destroying it is part of the measured time.
            CSong song;
            const int loaded = song.LoadImage(file.data(), file.size(), song.m_events);
            if (loaded != 1) {
                state.SkipWithError("a corpus file was refused");
                return;
            }
            benchmark::DoNotOptimize(song.m_events.GetSize());
        }
    }
    // One iteration loads the whole corpus, so 10 iterations over 50,000,000 bytes count as
    // 500,000,000.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(corpus.m_nBytes));
    state.counters["files"] = static_cast<double>(corpus.m_files.size());
    state.counters["corpus_MB"] = static_cast<double>(corpus.m_nBytes) / 1e6;
}

void BM_LoadSysExHeavy(benchmark::State& state)
{
    LoadCorpus(state, "sysex-");
}
void BM_LoadNoteHeavy(benchmark::State& state)
{
    LoadCorpus(state, "notes-");
}

} // namespace

BENCHMARK(BM_LoadSysExHeavy)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_LoadNoteHeavy)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK_MAIN();
