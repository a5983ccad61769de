#!/usr/bin/env python3
"""Writes the benchmark inputs under bench/data/ from a fixed seed (same bytes on every run).

    python3 bench/make_corpus.py [load|scan|memory|timing|all]

load/    ~100 MB: SysEx-heavy files (200..4000-byte messages) and note-heavy files with running
         status, formats 0 and 1
scan/N/  N small files (N = 100, 1000, 10000)
memory/M/ M MB of SysEx data (M = 10, 100, 500) in 10 MB files
timing/  one-tempo/: a 60-second song with a SysEx message every 20 ms;
         three-songs/: three 10-second songs at 100, 125 and 160 beats per minute
"""
import os
import random
import struct
import sys

# The examples' SMF writer's variable-length quantity, so every script writes lengths and deltas alike.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "examples"))
from make_examples import vlq  # noqa: E402

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "data")
MB = 1024 * 1024


def track(body):
    body = bytes(body) + b"\x00\xFF\x2F\x00"
    return b"MTrk" + struct.pack(">I", len(body)) + body


def smf(tracks, division=96, fmt=None):
    if fmt is None:
        fmt = 0 if len(tracks) == 1 else 1
    return b"MThd" + struct.pack(">IHHH", 6, fmt, len(tracks), division) + b"".join(tracks)


def sysex(rng, size):
    data = bytes(rng.getrandbits(7) for _ in range(size - 2)) if size < 64 else \
        bytes(b & 0x7F for b in rng.randbytes(size - 2))
    return b"\xF0" + vlq(size - 1) + data + b"\xF7"


def tempo(us):
    return b"\xFF\x51\x03" + struct.pack(">I", us)[1:]


def sysex_body(rng, target, lo, hi):
    body = bytearray(b"\x00" + tempo(rng.choice([400000, 500000, 600000])))
    while len(body) < target:
        body += vlq(rng.randrange(0, 48)) + sysex(rng, rng.randrange(lo, hi + 1))
    return body


def notes_body(rng, target):
    body = bytearray()
    status_left = 0
    while len(body) < target:
        if status_left == 0:
            body += b"\x00" + bytes([0x90 | rng.randrange(16)])
            status_left = rng.randrange(50, 400)
            body += bytes([rng.randrange(128), rng.randrange(1, 128)])
        else:
            # running status: two data bytes only
            body += vlq(rng.randrange(0, 24)) + bytes([rng.randrange(128), rng.randrange(128)])
        status_left -= 1
    return body


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def make_load(rng):
    folder = os.path.join(ROOT, "load")
    for i in range(16):   # 16 x 5 MB of SysEx
        if i % 2 == 0:
            data = smf([track(sysex_body(rng, 5 * MB, 200, 4000))])
        else:
            data = smf([track(sysex_body(rng, 5 * MB // 2, 200, 4000)) for _ in range(2)], division=480)
        write(os.path.join(folder, f"sysex-{i:02d}.mid"), data)
    for i in range(10):   # 10 x 2 MB of notes
        if i % 2 == 0:
            data = smf([track(notes_body(rng, 2 * MB))])
        else:
            data = smf([track(notes_body(rng, MB)) for _ in range(2)], division=480)
        write(os.path.join(folder, f"notes-{i:02d}.mid"), data)


def make_scan(rng):
    for n in (100, 1000, 10000):
        folder = os.path.join(ROOT, "scan", str(n))
        for i in range(n):
            body = b"\x00\xFF\x03\x04" + b"Song" + b"".join(
                vlq(rng.randrange(0, 96)) + sysex(rng, rng.randrange(8, 64)) for _ in range(4))
            name = f"{rng.getrandbits(32):08x}-{i:05d}.mid"
            write(os.path.join(folder, name), smf([track(body)]))


def make_memory(rng):
    for megabytes in (10, 100, 500):
        folder = os.path.join(ROOT, "memory", str(megabytes))
        for i in range(megabytes // 10):
            write(os.path.join(folder, f"dump-{i:03d}.mid"), smf([track(sysex_body(rng, 10 * MB, 200, 4000))]))


def timed_song(rng, us_per_quarter, seconds, every_ticks, name, song=0):
    # Division 96 and a tempo where one tick is a whole number of 1/4 ms, so ideal times are exact.
    body = bytearray(b"\x00" + tempo(us_per_quarter) + b"\x00\xFF\x03" + vlq(len(name)) + name)
    tick_ms = us_per_quarter / 96 / 1000
    count = int(seconds * 1000 / (every_ticks * tick_ms))
    for n in range(count):
        msg = bytearray(sysex(rng, 24))
        # the song and a sequence number in the message, so each arrival can be matched
        msg[2:6] = bytes([song, (n >> 14) & 0x7F, (n >> 7) & 0x7F, n & 0x7F])
        body += vlq(0 if n == 0 else every_ticks) + msg
    return smf([track(body)])


def make_timing(rng):
    # 480000 us per quarter: a tick is 5 ms, a message every 4 ticks is every 20 ms.
    write(os.path.join(ROOT, "timing", "one-tempo", "song.mid"),
          timed_song(rng, 480000, 60, 4, b"One tempo"))
    for i, us in enumerate((600000, 480000, 375000)):   # 100, 125 and 160 beats per minute
        write(os.path.join(ROOT, "timing", "three-songs", f"song-{i}.mid"),
              timed_song(rng, us, 10, 4, f"Song {i}".encode(), i))


def main():
    what = sys.argv[1] if len(sys.argv) > 1 else "all"
    makers = {"load": make_load, "scan": make_scan, "memory": make_memory, "timing": make_timing}
    for key, maker in makers.items():
        if what in (key, "all"):
            maker(random.Random(f"tovrex-{key}"))


if __name__ == "__main__":
    main()
