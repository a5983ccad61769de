#!/usr/bin/env bash
# Runs every benchmark and writes bench/RESULTS.md (peers measured in the same run).
#     ./scripts/bench.sh            all of them
#     ./scripts/bench.sh load scan  only these sections; they replace their own in RESULTS.md
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/install-bench-deps.sh
build=${TOVREX_BENCH_BUILD:-build-bench}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTOVREX_BUILD_GUI=OFF -DTOVREX_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target tovrex-cli corpus_load_bench jack_recorder
for part in load scan memory timing; do
  [ -d "bench/data/$part" ] || /usr/bin/python3 bench/make_corpus.py "$part"
done
TOVREX_BENCH_BUILD="$PWD/$build" /usr/bin/python3 bench/run_benchmarks.py "$@"
