#!/usr/bin/env bash
# Builds the whole test suite under a sanitizer and runs it.
#   scripts/sanitize.sh address   AddressSanitizer + UndefinedBehaviorSanitizer + LeakSanitizer
#                                 (build-asan)
#   scripts/sanitize.sh thread    ThreadSanitizer (build-tsan-all)
# Any report fails the run: ASan/UBSan/LSan abort the test program, and TSan exits non-zero.
# Under TSan the widget tests (label ui) are left out: Qt's own libraries are not built with
# TSan, so it reports races inside them that it cannot see are ordered. Every other test runs.
# Extra arguments go to ctest (e.g. -R reliability, -LE heavy).
set -euo pipefail
cd "$(dirname "$0")/.."
kind=${1:-}
shift || true

case "$kind" in
  address)
    build_dir=build-asan
    export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:check_initialization_order=1}
    export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
    exclude=()
    ;;
  thread)
    build_dir=build-tsan-all
    export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/tests/tsan.supp}
    exclude=(-LE ui)
    ;;
  *)
    echo "usage: scripts/sanitize.sh address|thread [ctest arguments...]" >&2
    exit 2
    ;;
esac

bash scripts/install-deps.sh
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOVREX_SANITIZE="$kind" \
  -DTOVREX_BUILD_BENCH=OFF >/dev/null
cmake --build "$build_dir" -j"${TOVREX_JOBS:-2}"
cd "$build_dir"
ctest --output-on-failure -j"${TOVREX_JOBS:-2}" "${exclude[@]}" "$@"
