#!/usr/bin/env python3
"""Peak resident memory of tovrex-cli on the large inputs of the fault tests.

    tests/reliability/measure_memory.py [path/to/tovrex-cli]    (default: build/src/cli/tovrex-cli)

Makes each input in a temporary folder (removed afterwards), runs `tovrex-cli scan FOLDER` and
`tovrex-cli send --dry-run FOLDER` (output to /dev/null) as processes of their own, and reads
their peak resident set size from wait4's rusage. Prints a Markdown table with the goal of the
performance issue: peak under 1.2 x the SysEx bytes + 30 MB.
"""

import os
import subprocess
import sys
import tempfile

MB = 1024 * 1024


def numbered_sysex(number, size):
    """The same message as NumberedSysEx in FaultRig.cpp: F0 7D, the number in 4 x 7 bits, a
    pattern, F7."""
    body = bytearray(size)
    body[0] = 0xF0
    body[1] = 0x7D
    for i in range(4):
        body[2 + i] = (number >> (7 * (3 - i))) & 0x7F
    for i in range(6, size - 1):
        body[i] = (number + i) & 0x7F
    body[size - 1] = 0xF7
    return bytes(body)


def vlq(value):
    out = [value & 0x7F]
    value >>= 7
    while value:
        out.append(0x80 | (value & 0x7F))
        value >>= 7
    return bytes(reversed(out))


def write_song(path, count, size, per_tick, first=0):
    """A format 0 file of `count` SysEx messages of `size` bytes, `per_tick` to a tick."""
    length = vlq(size - 1)
    track = 4 + count * (2 + len(length) + size - 1)
    with open(path, "wb") as f:
        f.write(b"MThd\x00\x00\x00\x06\x00\x00\x00\x01\x00\x60MTrk" + track.to_bytes(4, "big"))
        for i in range(count):
            delta = b"\x01" if i and i % per_tick == 0 else b"\x00"
            f.write(delta + b"\xF0" + length + numbered_sysex(first + i, size)[1:])
        f.write(b"\x00\xFF\x2F\x00")
    return count * size


def peak_rss(args):
    """Runs args with output to /dev/null; returns (exit status, peak RSS in bytes)."""
    with open(os.devnull, "wb") as null:
        proc = subprocess.Popen(args, stdout=null, stderr=null)
        _, status, usage = os.wait4(proc.pid, 0)
    return os.waitstatus_to_exitcode(status), usage.ru_maxrss * 1024


def main():
    cli = sys.argv[1] if len(sys.argv) > 1 else "build/src/cli/tovrex-cli"
    cases = [
        ("10,000 files of one 12-byte message", lambda d: sum(
            write_song(os.path.join(d, "song%05d.mid" % i), 1, 12, 1, i) for i in range(10000))),
        ("one file of 9,155 messages of 32,767 bytes (300 MB)",
         lambda d: write_song(os.path.join(d, "big.mid"), 9155, 32767, 1)),
        ("one song of 1,000,000 messages of 16 bytes",
         lambda d: write_song(os.path.join(d, "million.mid"), 1000000, 16, 8)),
        ("one song of 1,000,000 messages of 300 bytes",
         lambda d: write_song(os.path.join(d, "million300.mid"), 1000000, 300, 8)),
        ("100 files of 1,000 messages of 1,000 bytes (100 MB)", lambda d: sum(
            write_song(os.path.join(d, "f%03d.mid" % i), 1000, 1000, 1, i * 1000) for i in range(100))),
    ]
    print("| input | SysEx bytes | goal (1.2 x + 30 MB) | scan: exit, peak RSS | send --dry-run: exit, peak RSS |")
    print("|---|---:|---:|---|---|")
    for name, make in cases:
        with tempfile.TemporaryDirectory(prefix="tovrex-memory-") as folder:
            sysex = make(folder)
            goal = 1.2 * sysex + 30 * MB
            cells = []
            for command in (["scan", folder], ["send", "--dry-run", folder]):
                status, peak = peak_rss([cli] + command)
                verdict = "within" if peak < goal else "OVER"
                cells.append("%d, %.1f MB (%s)" % (status, peak / MB, verdict))
            print("| %s | %.1f MB | %.1f MB | %s | %s |" % (name, sysex / MB, goal / MB, cells[0], cells[1]),
                  flush=True)


if __name__ == "__main__":
    main()
