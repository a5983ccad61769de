#!/usr/bin/env bash
# Builds a fuzzer with clang (libFuzzer, AddressSanitizer, UBSan) and runs it.
#   scripts/fuzz.sh [seconds] [extra libFuzzer options...]     (default: 60 seconds)
# TOVREX_FUZZ_TARGET picks the target: smf_load (the default: the loader alone) or whole_path
# (scan, song list and a dry-run send). New inputs go to fuzz/corpus-work/<target> (not
# committed); a finding is written to fuzz/corpus-work/ as crash-*/leak-*/timeout-* and makes the
# script fail. The run's log is fuzz/corpus-work/fuzz-0.log. TOVREX_FUZZ_WORK names another work
# folder (for runs side by side).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
target=${TOVREX_FUZZ_TARGET:-smf_load}

bash scripts/install-deps.sh
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DTOVREX_BUILD_FUZZ=ON -DTOVREX_BUILD_GUI=OFF -DTOVREX_BUILD_TESTS=OFF -DTOVREX_BUILD_BENCH=OFF >/dev/null
cmake --build build-fuzz --target "${target}_fuzz"

top=$PWD
work=$(realpath -m "${TOVREX_FUZZ_WORK:-fuzz/corpus-work}")
mkdir -p "$work/$target"
# libFuzzer writes its job log (fuzz-0.log) into the current folder: keep it out of the tree.
cd "$work"
exec "$top/build-fuzz/fuzz/${target}_fuzz" "$target" "$top/fuzz/corpus/$target" \
  -max_total_time="$seconds" -jobs=1 -workers=1 -max_len=65536 -print_final_stats=1 \
  -artifact_prefix="$work/" "$@"
