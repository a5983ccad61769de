#!/usr/bin/env bash
# Shows Tovrex at work without a synthesizer: starts a private JACK server (no sound card
# needed) and a receiver that prints every SysEx message as it arrives, sends examples/ to it
# with tovrex-cli, and shuts down everything it started.
#     ./scripts/demo.sh [FOLDER]
set -euo pipefail
cd "$(dirname "$0")/.."
folder=${1:-examples}
build=${TOVREX_BUILD_DIR:-build}
bash scripts/install-deps.sh run demo
# Only the two programs the demo runs, in the same build folder as the README's commands.
[ -f "$build/CMakeCache.txt" ] || cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target tovrex-cli jack_recorder >/dev/null
cli=$build/src/cli/tovrex-cli
recorder=$build/tools/jack_recorder

export JACK_DEFAULT_SERVER=tovrex-demo-$$
jackd_pid= ; recorder_pid=
cleanup() {
  [ -n "$recorder_pid" ] && kill "$recorder_pid" 2>/dev/null || true
  [ -n "$jackd_pid" ] && kill "$jackd_pid" 2>/dev/null && wait "$jackd_pid" 2>/dev/null || true
}
trap cleanup EXIT

echo "== Starting a private JACK server (dummy driver, no sound card)"
jackd --no-realtime -d dummy -r 48000 -p 256 >/dev/null 2>&1 &
jackd_pid=$!
for _ in $(seq 100); do jack_lsp >/dev/null 2>&1 && break; sleep 0.1; done
jack_lsp >/dev/null 2>&1 || { echo "jackd did not start" >&2; exit 1; }

echo "== Starting a receiver, demo-receiver:in, that prints what arrives"
exec 3< <("$recorder" --print demo-receiver 1000000 600)
recorder_pid=$!
read -r ready <&3
[ "$ready" = ready ] || { echo "the receiver did not start" >&2; exit 1; }
# Print what the receiver says while the send runs.
sed -u 's/^/  received /' <&3 &
printer_pid=$!

echo "== tovrex-cli devices"
"$cli" devices
echo
echo "== tovrex-cli scan $folder"
"$cli" scan "$folder"
echo
echo "== tovrex-cli send --device demo-receiver:in $folder"
status=0
"$cli" send --device demo-receiver:in "$folder" || status=$?
sleep 0.5   # the last message's line from the receiver
kill "$recorder_pid" 2>/dev/null || true
wait "$printer_pid" 2>/dev/null || true
recorder_pid=
echo "== Done (tovrex-cli exit status $status); stopping the JACK server"
exit "$status"
