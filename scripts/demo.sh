#!/usr/bin/env bash
# Shows Tovrex at work without a synthesizer: starts a private JACK server (no sound card
# needed) and a receiver that prints every SysEx message as it arrives, sends examples/ to it
# with tovrex-cli, and shuts down everything it started.
#     ./scripts/demo.sh [FOLDER]
# The server runs with realtime scheduling where the machine allows it, as the README asks of
# any JACK server: without it, a busy machine can make it miss process cycles (xruns), and the
# send then ends "Sent, but delivery not confirmed". Where it is not allowed, the demo says so
# before the run. A period of 1024 frames (21 ms) leaves room for a busy machine's wake-up
# delays. TOVREX_DEMO_JACKD_LOG=FILE keeps the server's messages (which client missed a cycle).
set -euo pipefail
cd "$(dirname "$0")/.."
folder=${1:-examples}
build=${TOVREX_BUILD_DIR:-build}
bash scripts/install-deps.sh run demo
# Only the two programs the demo runs, in the same build folder as the README's commands; a new
# folder is configured without the tests, whose packages the demo does not install.
[ -f "$build/CMakeCache.txt" ] ||
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOVREX_BUILD_TESTS=OFF \
    -DTOVREX_BUILD_BENCH=OFF >/dev/null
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

# Whether this user may schedule a thread as realtime (root may, unless a container forbids it;
# others need a realtime limit, which Debian's jackd2 grants the audio group when asked to).
realtime=no
if chrt -f 10 true 2>/dev/null; then
  realtime=yes
fi

echo "== Starting a private JACK server (dummy driver, no sound card)"
if [ "$realtime" = yes ]; then
  jackd --realtime -d dummy -r 48000 -p 1024 >"${TOVREX_DEMO_JACKD_LOG:-/dev/null}" 2>&1 &
else
  echo "   note: this machine does not allow realtime scheduling for $(id -un), so the JACK server"
  echo "   runs without it; on a busy machine it may miss process cycles, and the send then ends"
  echo "   \"Sent, but delivery not confirmed\". To allow it: sudo dpkg-reconfigure -p high jackd2"
  echo "   (answer yes), add yourself to the audio group, and log in again."
  jackd --no-realtime -d dummy -r 48000 -p 1024 >"${TOVREX_DEMO_JACKD_LOG:-/dev/null}" 2>&1 &
fi
jackd_pid=$!
for _ in $(seq 100); do jack_lsp >/dev/null 2>&1 && break; sleep 0.1; done
jack_lsp >/dev/null 2>&1 || { echo "jackd did not start" >&2; exit 1; }
if [ "$realtime" = yes ] && ! ps -L -o rtprio= -p "$jackd_pid" | grep -q '[0-9]'; then
  echo "   note: the JACK server did not get realtime scheduling although the machine seemed to"
  echo "   allow it; the send may end \"Sent, but delivery not confirmed\""
fi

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
