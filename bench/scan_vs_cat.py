#!/usr/bin/python3
"""`tovrex-cli scan` against `cat` of the same files, in the same run.

    bench/scan_vs_cat.py [path/to/tovrex-cli] [repeats]

Makes a corpus of 200 format-0 files holding about 100 MB of SysEx (messages of 200 to 4,000
bytes, fixed seed) in a temporary folder, warms the page cache, then alternates `cat FILES >
/dev/null` and `tovrex-cli scan FOLDER > /dev/null`, each as a process of its own, and prints
the median wall time of each, their ratio and the load average before and after.
"""
import os
import random
import statistics
import subprocess
import sys
import tempfile
import time

# The examples' SMF writer's variable-length quantity, so every script writes lengths and deltas alike.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "examples"))
from make_examples import vlq  # noqa: E402

MB = 1024 * 1024


def song(rng, target):
    body = bytearray()
    sysex = 0
    while sysex < target:
        size = rng.randrange(200, 4000)
        data = bytes(rng.getrandbits(7) for _ in range(8)) * (size // 8) + b"\x7F" * (size % 8)
        body += vlq(rng.randrange(0, 96)) + b"\xF0" + vlq(size + 1) + data + b"\xF7"
        sysex += size + 2
    body += b"\x00\xFF\x2F\x00"
    return b"MThd\x00\x00\x00\x06\x00\x00\x00\x01\x00\x60MTrk" + len(body).to_bytes(4, "big") + bytes(body), sysex


def wall(args):
    start = time.perf_counter()
    with open(os.devnull, "wb") as null:
        subprocess.run(args, stdout=null, check=True)
    return time.perf_counter() - start


def main():
    cli = sys.argv[1] if len(sys.argv) > 1 else "build/src/cli/tovrex-cli"
    repeats = int(sys.argv[2]) if len(sys.argv) > 2 else 9
    rng = random.Random("tovrex-scan-vs-cat")
    with tempfile.TemporaryDirectory(prefix="tovrex-scan-") as folder:
        files = []
        total = 0
        for i in range(200):
            data, sysex = song(rng, 500 * 1000)
            path = os.path.join(folder, f"bank-{i:03d}.mid")
            with open(path, "wb") as f:
                f.write(data)
            files.append(path)
            total += sysex
        load_before = os.getloadavg()[0]
        wall(["cat"] + files)
        wall([cli, "scan", folder])
        cats, scans = [], []
        for _ in range(repeats):
            cats.append(wall(["cat"] + files))
            scans.append(wall([cli, "scan", folder]))
        cat, scan = statistics.median(cats), statistics.median(scans)
        print(f"corpus: 200 files, {total / MB:.1f} MB of SysEx, "
              f"{sum(os.path.getsize(f) for f in files) / MB:.1f} MB on disk")
        print(f"cat:  median {cat:.3f} s (min {min(cats):.3f}) over {repeats}")
        print(f"scan: median {scan:.3f} s (min {min(scans):.3f}) over {repeats}")
        print(f"ratio: {scan / cat:.2f}x; load average {load_before:.2f} before, {os.getloadavg()[0]:.2f} after")


if __name__ == "__main__":
    main()
