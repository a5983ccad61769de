#!/usr/bin/env bash
# Configures and builds into ./build (or $TOVREX_BUILD_DIR), installing missing packages first.
#     scripts/build.sh [cmake options...]        everything: programs, tests, benchmarks
#     scripts/build.sh --app [cmake options...]  only tovrex and tovrex-cli, with only the
#                                                packages building and running them needs
# --app on a new build folder configures it without tests and benchmarks (their packages may be
# missing); a folder already configured with them keeps them, so a developer's test build stays
# whole. The full build turns them on again.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${TOVREX_BUILD_DIR:-build}
if [ "${1:-}" = "--app" ]; then
  shift
  bash scripts/install-deps.sh run
  options=()
  [ -f "$build_dir/CMakeCache.txt" ] || options=(-DTOVREX_BUILD_TESTS=OFF -DTOVREX_BUILD_BENCH=OFF)
  cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${options[@]}" "$@" >/dev/null
  cmake --build "$build_dir" --target tovrex tovrex-cli
  exit 0
fi
bash scripts/install-deps.sh run test
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOVREX_BUILD_TESTS=ON \
  -DTOVREX_BUILD_BENCH=ON "$@" >/dev/null
cmake --build "$build_dir"
