#!/usr/bin/env python3
"""CPU of an idle listen over JACK: a private `jackd -d dummy` (48 kHz, 256-frame periods, not
realtime), a source that sends nothing (`jack_midiseq idle` with its one note past the end of its loop), and
`tovrex-cli receive --input idle:out`. The receiving process's user + system time, whole and by
thread (with its voluntary context switches, i.e. wake-ups), is read from /proc 5 s after the
start (the open is over) and again SECONDS later; the source's own CPU over the same span is the
cost of any JACK client that is run every cycle.

    bench/idle_listen_jack.py build/src/cli/tovrex-cli [SECONDS [PERIOD_FRAMES]]
"""
import os
import subprocess
import sys
import tempfile
import time
from pathlib import Path

TICK = os.sysconf("SC_CLK_TCK")


def snapshot(pid):
    threads = {}
    for task in Path(f"/proc/{pid}/task").iterdir():
        try:
            stat = (task / "stat").read_text()
            status = (task / "status").read_text()
        except OSError:
            continue
        fields = stat[stat.rindex(")") + 2:].split()
        switches = next(int(line.split()[1]) for line in status.splitlines()
                        if line.startswith("voluntary_ctxt_switches"))
        name = stat[stat.index("(") + 1:stat.rindex(")")]
        threads[task.name] = (name, int(fields[11]) + int(fields[12]), switches)
    return time.monotonic(), threads


def main():
    cli = Path(sys.argv[1]).resolve()
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 30.0
    period = sys.argv[3] if len(sys.argv) > 3 else "256"
    env = dict(os.environ, JACK_DEFAULT_SERVER=f"tovrex-idle-{os.getpid()}", JACK_NO_AUDIO_RESERVATION="1")
    procs = []
    try:
        jackd = subprocess.Popen(["jackd", "-r", "-n", env["JACK_DEFAULT_SERVER"], "-d", "dummy", "-r", "48000",
                                  "-p", period], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        procs.append(jackd)
        deadline = time.monotonic() + 20
        while subprocess.run(["jack_lsp"], env=env, capture_output=True).returncode != 0:
            if time.monotonic() > deadline:
                sys.exit("jackd did not start")
            time.sleep(0.1)
        source = subprocess.Popen(["jack_midiseq", "idle", "48000", "48001", "60", "1"], env=env,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        procs.append(source)
        while b"idle:out" not in subprocess.run(["jack_lsp"], env=env, capture_output=True).stdout:
            if time.monotonic() > deadline:
                sys.exit("the idle source did not start")
            time.sleep(0.1)
        out = Path(tempfile.mkdtemp()) / "idle.syx"
        receive = subprocess.Popen([str(cli), "receive", "--json", "--timeout", str(seconds + 10),
                                    "--input", "idle:out", str(out)], env=env,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        procs.append(receive)
        time.sleep(5)
        t0, before = snapshot(receive.pid)
        _, source_before = snapshot(source.pid)
        time.sleep(seconds)
        t1, after = snapshot(receive.pid)
        _, source_after = snapshot(source.pid)
        span = t1 - t0
        total = sum(a[1] - before.get(tid, (None, 0, 0))[1] for tid, a in after.items())
        print(f"receive over JACK ({period}-frame periods), idle: {100.0 * total / TICK / span:.2f} % of a core "
              f"over {span:.1f} s")
        for tid, (name, ticks, switches) in sorted(after.items(), key=lambda kv: int(kv[0])):
            _, t_before, s_before = before.get(tid, (name, 0, 0))
            print(f"  thread {tid} ({name}): {100.0 * (ticks - t_before) / TICK / span:.2f} %, "
                  f"{(switches - s_before) / span:.1f} wake-ups/s")
        # The source is a JACK client too, with a callback that does next to nothing: what any
        # client pays to be run every cycle.
        ticks = sum(a[1] - source_before.get(tid, (None, 0, 0))[1] for tid, a in source_after.items())
        print(f"  the source (jack_midiseq), same span: {100.0 * ticks / TICK / span:.2f} % of a core")
        stdout, _ = receive.communicate(timeout=seconds + 30)
        print(f"  result: {stdout.strip()}")
    finally:
        for p in reversed(procs):
            if p.poll() is None:
                p.terminate()
                try:
                    p.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    p.kill()


if __name__ == "__main__":
    main()
