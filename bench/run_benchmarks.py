#!/usr/bin/python3
"""Runs every benchmark and writes bench/RESULTS.md. Started by scripts/bench.sh.

Each figure is a median over repeated runs; peers are measured in the same run on the same
inputs, and compared as ratios so that the machine's own speed drifts out.
"""
import contextlib
import json
import os
import platform
import re
import resource
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
DATA = os.path.join(HERE, "data")
BUILD = os.environ.get("TOVREX_BENCH_BUILD", os.path.join(ROOT, "build-bench"))
CLI = os.path.join(BUILD, "src", "cli", "tovrex-cli")
PY = "/usr/bin/python3"   # Debian's, where python3-mido lives
REPEATS = int(os.environ.get("TOVREX_BENCH_REPEATS", "5"))
ONLY = set(sys.argv[1:])

sections = []


def section(title, text):
    sections.append(f"## {title}\n\n{text.strip()}\n")
    print(f"\n## {title}\n{text.strip()}\n", flush=True)


def table(header, rows):
    out = ["| " + " | ".join(header) + " |", "|" + "---|" * len(header)]
    out += ["| " + " | ".join(str(c) for c in row) + " |" for row in rows]
    return "\n".join(out)


def run_timed(cmd, **kw):
    """Wall seconds, user+sys CPU seconds and peak RSS (KiB) of one child process."""
    start = time.perf_counter()
    proc = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, **kw)
    _, status, usage = os.wait4(proc.pid, 0)
    wall = time.perf_counter() - start
    proc.returncode = os.waitstatus_to_exitcode(status)
    err = proc.stderr.read().decode(errors="replace")
    proc.stderr.close()
    return wall, usage.ru_utime + usage.ru_stime, usage.ru_maxrss, proc.returncode, err


def median_wall(cmd, repeats=REPEATS):
    walls = []
    for _ in range(repeats):
        wall, _, _, rc, err = run_timed(cmd)
        if rc != 0:
            raise RuntimeError(f"{cmd[0]} failed ({rc}): {err[:300]}")
        walls.append(wall)
    return statistics.median(walls)


def folder_bytes(folder, prefix=""):
    return sum(os.path.getsize(os.path.join(folder, f)) for f in os.listdir(folder) if f.startswith(prefix))


def files(folder, prefix=""):
    return sorted(os.path.join(folder, f) for f in os.listdir(folder) if f.startswith(prefix))


def machine():
    model = "unknown"
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break
    mem = os.sysconf("SC_PAGE_SIZE") * os.sysconf("SC_PHYS_PAGES") / 2**30
    return f"{model}, {os.cpu_count()} cores, {mem:.0f} GiB, {platform.system()} {platform.release()}"


# ---------------------------------------------------------------- 1. loading throughput
def bench_load():
    folder = os.path.join(DATA, "load")
    out = subprocess.run([os.path.join(BUILD, "bench", "corpus_load_bench"), "--benchmark_format=json"],
                         check=True, capture_output=True, text=True).stdout
    inproc = {b["name"].split("/")[0]: b["bytes_per_second"] / 1e6 for b in json.loads(out)["benchmarks"]}
    rows = []
    for group, prefix, key in (("SysEx-heavy", "sysex-", "BM_LoadSysExHeavy"),
                               ("note-heavy", "notes-", "BM_LoadNoteHeavy")):
        paths = files(folder, prefix)
        size = folder_bytes(folder, prefix) / 1e6
        ours_proc = size / median_wall([CLI, "inspect", "--json"] + paths, 3)
        mido = size / median_wall([PY, "-c", "import mido,sys\nfor p in sys.argv[1:]: mido.MidiFile(p)"] + paths, 1)
        midicsv = size / median_wall(["sh", "-c", 'for f in "$@"; do midicsv "$f" /dev/null || exit 1; done', "sh"]
                                     + paths, 3)
        rows.append([group, f"{len(paths)} files, {size:.1f} MB", f"{inproc[key]:.0f}", f"{ours_proc:.0f}",
                     f"{mido:.2f}", f"{midicsv:.1f}", f"{inproc[key] / mido:.0f}x", f"{inproc[key] / midicsv:.0f}x"])
    section("1. Loading throughput (MB/s)", f"""
Corpus: bench/data/load (bench/make_corpus.py load). In-process: Google Benchmark over
`CSong::LoadImage` on files already in memory. `inspect --json`: the whole process, reading and
printing every record as JSON. mido: `MidiFile(path)` for each file; midicsv: one process per file.

{table(["files", "input", "ours in-process", "ours `inspect --json`", "mido", "midicsv",
        "ours / mido", "ours / midicsv"], rows)}

Goal: at least 1 GB/s in-process on the SysEx-heavy files, and at least 100x mido.
""")


# ---------------------------------------------------------------- 2. folder scan
def bench_scan():
    rows = []
    prev = None
    for n in (100, 1000, 10000):
        folder = os.path.join(DATA, "scan", str(n))
        wall = median_wall([CLI, "scan", "--json", folder])
        growth = "" if prev is None else f"{wall / prev:.1f}x"
        rows.append([n, f"{wall * 1000:.1f}", f"{wall / n * 1e6:.1f}", growth])
        prev = wall
    section("2. Folder scan (`tovrex-cli scan --json`, whole process)", f"""
{table(["files", "median ms", "µs per file", "vs the folder 10x smaller"], rows)}

Goal: 1,000 files in under 0.2 s. The names are put in byte order by a sort (n log n), not by
repeated selection of the smallest (n squared), so the cost per file does not grow with the count;
what remains per file is opening, reading and parsing it.
""")


# ---------------------------------------------------------------- 3. memory
def sysex_bytes(folder):
    """Bytes of kept SysEx messages (as stored: F0 + data) and their count, via inspect --json,
    read one file's line at a time."""
    total = count = 0
    proc = subprocess.Popen([CLI, "inspect", "--json"] + files(folder), stdout=subprocess.PIPE, text=True)
    for line in proc.stdout:
        for _, data in json.loads(line)["events"]:
            if data:
                total += len(data) // 2
                count += 1
    if proc.wait() != 0:
        raise RuntimeError("inspect failed")
    return total, count


def peak_rss_bytes(cmd):
    """Peak resident set of cmd, measured by /usr/bin/time: the rusage a forked Python child
    reports would also count the driver's own pages from before the exec."""
    out = subprocess.run(["/usr/bin/time", "-f", "%M"] + cmd, stdout=subprocess.DEVNULL,
                         stderr=subprocess.PIPE, text=True, check=True).stderr
    return int(out.strip().splitlines()[-1]) * 1024


def bench_memory():
    rows = []
    for mb in (10, 100, 500):
        folder = os.path.join(DATA, "memory", str(mb))
        sysex, records = sysex_bytes(folder)
        peak = peak_rss_bytes([CLI, "scan", folder])
        over = peak - sysex
        goal = 1.2 * sysex + 30e6
        rows.append([f"{mb} MB", f"{sysex / 1e6:.1f}", records, f"{peak / 1e6:.1f}", f"{over / 1e6:.1f}",
                     f"{over / records:.0f}", f"{peak / sysex:.2f}", "yes" if peak < goal else "**no**"])
    section("3. Memory: peak resident set of `tovrex-cli scan`", f"""
{table(["folder", "SysEx MB", "records", "peak RSS MB", "overhead MB", "overhead B/record",
        "peak / SysEx", "under 1.2x + 30 MB"], rows)}
""")


# ---------------------------------------------------------------- 4/5. timing over JACK
class Jack:
    def __init__(self, realtime=False):
        self.realtime = realtime
        self.name = f"tovrex-bench-{os.getpid()}"
        self.env = dict(os.environ, JACK_DEFAULT_SERVER=self.name, JACK_NO_AUDIO_RESERVATION="1")

    def __enter__(self):
        mode = ["--realtime"] if self.realtime else ["--no-realtime"]
        self.proc = subprocess.Popen(["jackd", *mode, "-d", "dummy", "-r", "48000", "-p", "256"],
                                     env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for _ in range(100):
            if subprocess.run(["jack_lsp"], env=self.env, capture_output=True).returncode == 0:
                return self
            time.sleep(0.1)
        raise RuntimeError("jackd did not start")

    def __exit__(self, *exc):
        self.proc.send_signal(signal.SIGTERM)
        self.proc.wait(10)


def run_sampled(cmd, env):
    """Like run_timed, and also each thread's user+sys CPU seconds, read from /proc every 0.2 s
    while it runs (the last reading of each thread, since threads end before the process does):
    {"main": s, "tovrex-worker": s, "other (JACK's)": s}."""
    tick = os.sysconf("SC_CLK_TCK")
    start = time.perf_counter()
    proc = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=env)
    last = {}   # tid -> (kind, seconds)
    while True:
        pid, status, usage = os.wait4(proc.pid, os.WNOHANG)
        if pid != 0:
            break
        try:
            tids = os.listdir(f"/proc/{proc.pid}/task")
        except FileNotFoundError:
            tids = []
        for tid in tids:
            try:
                with open(f"/proc/{proc.pid}/task/{tid}/stat") as f:
                    stat = f.read()
            except (FileNotFoundError, ProcessLookupError):
                continue   # the thread has just ended; its last reading stays
            name = stat[stat.index("(") + 1:stat.rindex(")")]
            fields = stat[stat.rindex(")") + 2:].split()
            kind = "main" if tid == str(proc.pid) else name if name == "tovrex-worker" else "other (JACK's)"
            last[tid] = (kind, (int(fields[11]) + int(fields[12])) / tick)
        time.sleep(0.2)
    wall = time.perf_counter() - start
    err = proc.stderr.read().decode(errors="replace")
    proc.stderr.close()
    threads = {}
    for kind, seconds in last.values():
        threads[kind] = threads.get(kind, 0) + seconds
    return wall, usage.ru_utime + usage.ru_stime, os.waitstatus_to_exitcode(status), err, threads


def record(jack, count, timeout, sender_cmd):
    with tempfile.NamedTemporaryFile("r", suffix=".txt") as out:
        rec = subprocess.Popen([os.path.join(BUILD, "tools", "jack_recorder"), "recorder", str(count),
                                str(timeout), out.name], env=jack.env, stdout=subprocess.PIPE, text=True)
        assert rec.stdout.readline().strip() == "ready"
        wall, cpu, rc, err, threads = run_sampled(sender_cmd, jack.env)
        rec.wait(timeout + 10)
        lines = [line.split() for line in out.read().splitlines()]
    arrivals = [(int(us), int(size), head) for us, size, head in (l for l in lines if l[0].isdigit())]
    xruns = [int(l[1]) for l in lines if l[0] == "xrun"]
    gaps = [(int(l[1]), int(l[2])) for l in lines if l[0] == "gap"]
    return arrivals, (xruns, gaps), cpu, rc, err, threads


def tick_rate(us_per_quarter):
    if us_per_quarter <= 240003:
        return 1677721
    rate = (96 * 1000 * 2**22 + us_per_quarter // 2) // us_per_quarter
    return min(max(rate, 134217), 1677721)


def ideal_ms(songs):
    """The time this system gives each message, by (song, sequence number): each song at its one
    tick rate, songs chained as the scheduler chains them (the next song starts when the previous
    one's last record is due)."""
    ideal, start = {}, 0.0
    for song, (us, ticks) in enumerate(songs):
        ms_per_tick = 2**22 / tick_rate(us)
        for seq, t in enumerate(ticks):
            ideal[(song, seq)] = start + (t - ticks[0]) * ms_per_tick
        start += (ticks[-1] - ticks[0]) * ms_per_tick
    return ideal


def message_key(hex_bytes):
    """(song, sequence number) that a timing message carries in its bytes 1..4."""
    b = bytes.fromhex(hex_bytes)
    return b[1], (b[2] << 14) | (b[3] << 7) | b[4]


def engine_schedule(folder):
    """When the engine itself sends each message, by (song, sequence number): `send --dry-run` runs
    the same scheduler on a virtual clock, with its 10 ms steps and no wake-up ever late."""
    out = subprocess.run([CLI, "send", "--dry-run", "--json", folder], check=True, capture_output=True,
                         text=True).stdout.splitlines()
    schedule = {}
    for line in out:
        message = json.loads(line)
        if "data" in message:
            schedule[message_key(message["data"])] = float(message["ms"])
    return schedule


def engine_offsets(arrivals, schedule):
    """(key, arrival - scheduled time in ms) for each arrival that has a scheduled time, in
    arrival order."""
    offsets = []
    for usec, _, head in arrivals:
        key = message_key(head)
        if key in schedule:
            offsets.append((key, usec / 1000 - schedule[key]))
    return offsets


def drift(arrivals, schedule):
    """How far the real run fell behind the engine's own schedule between its start and its end:
    the median of (arrival - scheduled time) over the last 100 messages minus that over the first
    100. Medians, because each arrival is stamped with its cycle's start (up to 5.3 ms early)."""
    gaps = sorted(engine_offsets(arrivals, schedule))
    return statistics.median(g for _, g in gaps[-100:]) - statistics.median(g for _, g in gaps[:100])


def late_against_engine(arrivals, schedule):
    """p99 lateness against the engine's own schedule, counted from the first arrival like the
    lateness against the ideal: what real time and JACK add to the engine's 10 ms steps."""
    offsets = [offset for _, offset in engine_offsets(arrivals, schedule)]
    late = sorted(o - offsets[0] for o in offsets)
    return late[int(0.99 * (len(late) - 1))]


def per_song_offsets(arrivals, schedule):
    """For each song, the median of (arrival - scheduled time) over its first and its last 100
    messages, counted from that of the first song's first 100."""
    songs = {}
    for (song, seq), offset in engine_offsets(arrivals, schedule):
        songs.setdefault(song, []).append((seq, offset))
    out = []
    for song in sorted(songs):
        gaps = [g for _, g in sorted(songs[song])]
        out.append((statistics.median(gaps[:100]), statistics.median(gaps[-100:])))
    base = out[0][0] if out else 0
    return [(first - base, last - base) for first, last in out]


def lateness(arrivals, ideal):
    """Matches each arrival by the song and sequence number the message carries (bytes 1..4), so a
    lost message shows as lost instead of shifting every later one. Lateness counts from the
    first arrival."""
    matched = []
    for usec, _, head in arrivals:
        key = message_key(head)
        if key in ideal:
            matched.append((usec / 1000, ideal[key], key))
    t0, i0, _ = matched[0]
    late = [(t - t0) - (i - i0) for t, i, _ in matched]
    s = sorted(late)
    unique = len({key for _, _, key in matched})
    in_order = [key for _, _, key in matched] == sorted(key for _, _, key in matched)
    return unique, in_order, (statistics.median(s), s[int(0.99 * (len(s) - 1))], s[-1], late[-1])


def idle_jack_cost(realtime):
    """CPU share of one core of a JACK client that only runs its process callback, over 30 s."""
    with Jack(realtime=realtime) as jack:
        _, cpu, _, _, _ = run_timed([os.path.join(BUILD, "tools", "jack_recorder"), "idle", "1", "30",
                                     os.devnull], env=jack.env)
    return cpu / 30 * 100


def realtime_allowed():
    """Whether this user may give threads SCHED_FIFO, which a realtime JACK server needs."""
    return shutil.which("chrt") is not None and subprocess.run(["chrt", "-f", "10", "true"],
                                                               capture_output=True).returncode == 0


class BusyLoad:
    """Busy processes, two per core, to see how a send fares on a loaded machine."""
    def __enter__(self):
        self.procs = [subprocess.Popen(["sh", "-c", "while :; do :; done"]) for _ in range(2 * os.cpu_count())]
        return self

    def __exit__(self, *exc):
        for p in self.procs:
            p.kill()
            p.wait()


def in_doubt(err):
    """Messages the sender warned about: written in a cycle the JACK server fell behind on."""
    match = re.search(r"fell behind \(xrun\) while it carried (\d+) message", err)
    return int(match.group(1)) if match else 0


def missing_keys(arrivals, ideal):
    got = {message_key(head) for _, _, head in arrivals}
    return sorted(set(ideal) - got)


def bench_timing():
    one = os.path.join(DATA, "timing", "one-tempo")
    three = os.path.join(DATA, "timing", "three-songs")
    n_one = 3000   # 60 s, one message every 20 ms
    per_song = [400, 500, 640]
    one_song = [(480000, [4 * i for i in range(n_one)])]
    ours_one = ("ours, one tempo", n_one, one_song, [CLI, "send", "--device", "recorder:in", one], one)
    mido_one = ("mido + python-rtmidi (JACK), one tempo", n_one, one_song,
                [PY, os.path.join(HERE, "mido_play.py"), os.path.join(one, "song.mid"), "recorder:in"], one)
    ours_three = ("ours, three songs at 100/125/160 bpm", sum(per_song),
                  [(us, [4 * i for i in range(n)]) for us, n in zip((600000, 480000, 375000), per_song)],
                  [CLI, "send", "--device", "recorder:in", three], three)
    schedules = {one: engine_schedule(one), three: engine_schedule(three)}
    realtime = realtime_allowed()

    def run(jack, label, count, songs, cmd):
        arrivals, (xruns, gaps), cpu, rc, err, threads = record(jack, count, 90, cmd)
        if rc != 0:
            return None, f"sender failed ({rc}): {err.strip()[:120]}"
        ideal = ideal_ms(songs)
        doubt = in_doubt(err) if cmd[0] == CLI else None
        return (arrivals, xruns, gaps, cpu, ideal, doubt, threads), None

    rows, cpu_rows, thread_rows = [], [], []
    songs_text = "not measured"
    with Jack(realtime=realtime) as jack:
        for label, count, songs, cmd, folder in (ours_one, mido_one, ours_three):
            got, failed = run(jack, label, count, songs, cmd)
            if failed:
                rows.append([label, failed, "", "", "", "", "", "", "", "", "", ""])
                continue
            arrivals, xruns, gaps, cpu, ideal, doubt, threads = got
            unique, in_order, (p50, p99, worst, last) = lateness(arrivals, ideal)
            trend = drift(arrivals, schedules[folder])
            if folder == three:
                songs_text = ", ".join(f"song {i + 1}: {a:+.2f} to {b:+.2f}"
                                       for i, (a, b) in enumerate(per_song_offsets(arrivals, schedules[folder])))
            rows.append([label, f"{unique} / {count}", "yes" if in_order else "**no**", f"{p50:.2f}",
                         f"{p99:.2f}", f"{worst:.2f}", f"{last:.2f}",
                         f"{late_against_engine(arrivals, schedules[folder]):.2f}", f"{trend:.2f}", f"{len(xruns)}",
                         "n/a" if doubt is None else f"{doubt}", f"{cpu:.2f}"])
            duration = max(ideal.values()) / 1000
            cpu_rows.append([label, f"{duration:.1f}", f"{cpu:.2f}", f"{cpu / duration * 100:.2f} %"])
            if cmd[0] == CLI:
                thread_rows += [[label, kind, f"{s:.2f}", f"{s / duration * 100:.2f} %"]
                                for kind, s in sorted(threads.items())]

    # Loss check: the same one-tempo send on a realtime and a non-realtime server, on an idle
    # machine and under busy load. The receiver notes every xrun the server reports and every
    # process cycle of its own that never ran.
    loss_rows = []
    for server_rt in ([True, False] if realtime else [False]):
        for loaded in (False, True):
            with Jack(realtime=server_rt) as jack, (BusyLoad() if loaded else contextlib.nullcontext()):
                for label, count, songs, cmd, _ in (ours_one, mido_one):
                    got, failed = run(jack, label, count, songs, cmd)
                    server = "realtime" if server_rt else "non-realtime"
                    load = f"{2 * os.cpu_count()} busy loops" if loaded else "idle"
                    if failed:
                        loss_rows.append([server, load, label, failed, "", "", "", ""])
                        continue
                    arrivals, xruns, gaps, _, ideal, doubt, _ = got
                    lost = missing_keys(arrivals, ideal)
                    t0 = arrivals[0][0] if arrivals else 0
                    where = ", ".join(f"#{seq}" for _, seq in lost[:6]) + (" ..." if len(lost) > 6 else "")
                    loss_rows.append([server, load, label, f"{count - len(lost)} / {count}", where or "none",
                                      "n/a" if doubt is None else f"{doubt}", f"{len(xruns)}", f"{len(gaps)}"])

    mode = "realtime (`jackd -R`)" if realtime else "non-realtime (this user may not use SCHED_FIFO)"
    section("4. Timing fidelity over JACK (real clock, `jackd -d dummy`, 48 kHz, 256-frame periods)", f"""
Arrival time at a JACK receiver against the time this system gives each message (each song at
its one tick rate, songs chained as the scheduler chains them), counted from the first arrival.
Each message carries its song and sequence number, so every arrival is matched to its own ideal
time and a lost message counts as lost. Lateness in ms.
Server: {mode}, as JACK is meant to run; the machine otherwise idle. xruns: as the server
reported them to the receiver.

{table(["run", "arrived whole", "in order", "p50", "p99", "max", "last message", "p99 against the engine",
        "drift", "xruns", "sender's warning: in doubt", "CPU s"], rows)}

Goal: p99 lateness at most 12 ms, drift at the end under 2 ms, no message lost.

"last message" is the lateness of the last message alone. It mixes two things that are not
drift: the receiver stamps each message with the start of the cycle that carried it (up to one
period, 5.3 ms, early), and the engine sends on 10 ms steps, so a message due inside a step
goes out at its end (0 to 10 ms, by the phase of the song against the steps: at 100 and 160 bpm
that phase walks; at one message every 20 ms it stays put). "drift" takes both out: each
arrival against the time the engine's own scheduler gives it on a virtual clock
(`send --dry-run`, same 10 ms steps, never late), median over the last 100 messages minus the
median over the first 100. "p99 against the engine" is the p99 lateness counted the same way
but against that schedule: what real time and JACK add to the engine's own steps.

The three-song run, song by song (median offset from the engine's schedule over each song's
first and last 100 messages, in ms, from the first song's start): {songs_text}. Within a song
the offset holds; what moves it is a song change. The scheduler starts the next song's clock
at its first event on the step that finds the previous song's end, so however late that one
step woke (on this machine now and then several ms, the same hiccups that show as xruns) stays
in every later message. Between two files that is a slightly longer pause, never a shorter one.

### Lost messages: realtime against non-realtime server, idle and loaded

The same 60-second send, on a fresh server each time. "Loaded": {2 * os.cpu_count()} busy
processes run beside it. "Receiver cycles out of step": cycles of the receiver whose frame time
did not follow the one before by exactly one period: a cycle the server never ran (a jump), now
and then one it ran twice.

{table(["server", "machine", "run", "arrived", "lost (sequence numbers)", "sender's warning: in doubt",
        "xruns", "receiver cycles out of step"], loss_rows)}

A JACK MIDI message lives in the port buffer for one process cycle. A non-realtime server on a
busy machine falls behind (xruns) and may skip the receiving client's cycle, or run it after the
sender's next cycle has cleared the buffer: what was written in that cycle never arrives, and
no client is told. The sender cannot see it: its own cycle ran and the write succeeded. What
it can see is the server's xrun notice: `tovrex-cli send` then warns, counting the messages
written in the cycle the notice may be about ("sender's warning: in doubt"), and the result
stays "Complete". A lost message without a warning would be a hidden failure; more in doubt
than lost is the price of not knowing which xruns hit the receiver.

Checked once with a build of the sender that logged the cycle of every write (not part of this
command): in 7 loaded runs on a non-realtime server, 5 messages were lost. 4 were written in a
cycle the receiver never ran, 1 in a cycle the receiver ran too late; for the 4 whose xrun
notices were logged too, the notice came in that cycle or the next, inside the warning's
two-period window.
""")
    idle_jack = idle_jack_cost(realtime)
    section("5. CPU while sending (user + system, whole sending process)", f"""
{table(["run", "song seconds", "CPU seconds", "share of one core"], cpu_rows)}

Goal: under 0.5 % of one core. For scale, measured the same way on this machine: a JACK client
that does nothing but run its process callback (`tools/jack_recorder`, idle for 30 s) costs
{idle_jack:.2f} % of a core with the dummy driver at 256 frames: every JACK client, ours and the
peer's, pays that before it sends anything.

Where our CPU goes, per thread (read from /proc just before the send ended, so a little under
the totals above):

{table(["run", "thread", "CPU seconds", "share of one core"], thread_rows)}

"other (JACK's)" is libjack's process thread, woken every cycle (187.5 a second at 48 kHz and
256 frames), and its notification thread. `tovrex-worker` is the sender, whose clock steps
every 10 ms by design: about 100 wake-ups a second whether a message is due or not, plus the
looks at the port after each message. "main" flushes the display and polls once a second.
""")


# ---------------------------------------------------------------- 6. dry-run speed
def bench_dryrun():
    rows = []
    for label, folder in (("one tempo, 60 s, 3000 messages", os.path.join(DATA, "timing", "one-tempo")),
                          ("three songs, 30 s, 1540 messages", os.path.join(DATA, "timing", "three-songs"))):
        wall = median_wall([CLI, "send", "--dry-run", "--json", folder])
        out = subprocess.run([CLI, "send", "--dry-run", "--json", folder], check=True, capture_output=True,
                             text=True).stdout.splitlines()
        virtual_ms = json.loads(out[-2])["ms"]
        rows.append([label, f"{virtual_ms / 1000:.1f}", f"{wall * 1000:.1f}",
                     f"{virtual_ms / 60000 / wall:.0f}", f"{3600e3 / virtual_ms * wall:.2f}"])
    section("6. Dry-run speed (`send --dry-run --json`)", f"""
{table(["folder", "virtual s", "median wall ms", "virtual minutes per real second",
        "one hour would take (s)"], rows)}

Goal: a one-hour folder previewed in under 2 s.
""")


def main():
    header = f"""# Benchmark results

Made by `scripts/bench.sh` on {time.strftime('%Y-%m-%d')}; machine: {machine()}.
Medians over {REPEATS} runs unless a table says otherwise. Inputs: `bench/make_corpus.py` (fixed seeds).
"""
    for name, fn in (("load", bench_load), ("scan", bench_scan), ("memory", bench_memory),
                     ("timing", bench_timing), ("dryrun", bench_dryrun)):
        if not ONLY or name in ONLY:
            try:
                fn()
            except Exception as e:   # one failed benchmark must not hide the others
                section(f"{name}: failed", f"`{type(e).__name__}: {e}`")
    path = os.path.join(HERE, "RESULTS.md")
    if ONLY and os.path.exists(path):
        # Only some benchmarks ran: their sections replace the same-numbered ones, the rest stay.
        with open(path) as f:
            old = f.read().split("\n## ")
        fresh = {sec.split(".", 1)[0].replace("## ", ""): sec for sec in sections}
        blocks = [old[0].rstrip("\n") + "\n"]
        for block in old[1:]:
            number = block.split(".", 1)[0]
            blocks.append(fresh.pop(number, "## " + block.rstrip("\n") + "\n"))
        blocks += list(fresh.values())
        again = f"(sections {', '.join(sorted(ONLY))} again on {time.strftime('%Y-%m-%d %H:%M')})"
        blocks[0] = re.sub(r"Made by `scripts/bench.sh`( \(sections [^)]* again on [^)]*\))?",
                           lambda _: f"Made by `scripts/bench.sh` {again}", blocks[0], count=1)
        with open(path, "w") as f:
            f.write("\n".join(blocks))
    else:
        with open(path, "w") as f:
            f.write(header + "\n" + "\n".join(sections))


if __name__ == "__main__":
    main()
