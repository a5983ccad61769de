#!/usr/bin/env python3
"""Peak resident memory of tovrex-cli on the large inputs of the fault tests.

    tests/reliability/measure_memory.py [path/to/tovrex-cli]    (default: build/src/cli/tovrex-cli)

Makes each input in a temporary folder (removed afterwards), runs `tovrex-cli scan FOLDER` and
`tovrex-cli send --dry-run FOLDER` (output to /dev/null) as processes of their own, and reads
their peak resident set size from wait4's rusage. Prints a Markdown table with the goal: peak
under 1.2 x the SysEx bytes + 30 MB, or the SysEx bytes + 16 bytes a record + 30 MB where that is
more; a refused file under 100 MB. TOVREX_MEMORY_ONLY=5,6 runs only those rows (from 0).
"""

import os
import subprocess
import sys
import tempfile
import time

# The examples' SMF writer's variable-length quantity, so every script writes lengths and deltas alike.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "examples"))
from make_examples import vlq  # noqa: E402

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


def write_small_song(path, count):
    """A format 0 file of `count` 5-byte SysEx messages, eight to a tick; quicker to make than
    write_song for ten million messages."""
    messages = bytearray()
    for i in range(count):
        delta = b"\x01" if i and i % 8 == 0 else b"\x00"
        messages += delta + b"\xF0\x04\x7D" + bytes([(i >> 7) & 0x7F, i & 0x7F]) + b"\xF7"
    track = len(messages) + 4
    with open(path, "wb") as f:
        f.write(b"MThd\x00\x00\x00\x06\x00\x00\x00\x01\x00\x60MTrk" + track.to_bytes(4, "big"))
        f.write(messages)
        f.write(b"\x00\xFF\x2F\x00")
    return count * 5


def write_junk(path, size):
    """`size` bytes of pseudo-random junk without an "MThd" in it, under a .mid name."""
    block = bytearray(os.urandom(MB))
    block = block.replace(b"MThd", b"MThD")
    with open(path, "wb") as f:
        for _ in range(size // MB):
            f.write(block)
    return 0


def write_packet_chain(path, size, packet):
    """A format 0 file of one SysEx message of `size` bytes stored as one packet chain: an F0
    packet, then F7 packets of `packet` bytes each, one tick apart, the last ending with F7."""
    body = bytes((i & 0x7F for i in range(packet)))
    with open(path, "wb") as f:
        events = []
        first = packet - 1  # F0 and its body
        rest = size - 1 - first
        sizes = []
        while rest > 0:
            sizes.append(min(packet, rest))
            rest -= sizes[-1]
        track = 4 + 1 + 1 + len(vlq(first)) + first
        track += sum(1 + 1 + len(vlq(n)) + n for n in sizes)
        f.write(b"MThd\x00\x00\x00\x06\x00\x00\x00\x01\x00\x60MTrk" + track.to_bytes(4, "big"))
        f.write(b"\x00\xF0" + vlq(first) + body[:first])
        for i, n in enumerate(sizes):
            last = i + 1 == len(sizes)
            f.write(b"\x01\xF7" + vlq(n) + (body[:n - 1] + b"\xF7" if last else body[:n]))
        f.write(b"\x00\xFF\x2F\x00")
    return size


def write_syx(path, count, size):
    """A .syx file of `count` messages of `size` bytes, back to back."""
    with open(path, "wb") as f:
        for i in range(count):
            f.write(numbered_sysex(i, size))
    return count * size


def write_zeros(path, size):
    """`size` bytes of zeros (a sparse file)."""
    with open(path, "wb") as f:
        f.truncate(size)
    return 0


def count_records(folder):
    """Records the songs of the folder hold: one per SysEx message (every F0 byte of these files
    is a status: their data bytes are below 80 hex) and one end record per file."""
    count = 0
    for name in os.listdir(folder):
        # In pieces: a child's peak RSS counts this process's memory at the fork.
        with open(os.path.join(folder, name), "rb") as f:
            if name.endswith(".syx"):
                count += 1
                while piece := f.read(MB):
                    count += piece.count(b"\xF0")
                continue
            if f.read(4) != b"MThd":
                continue
            count += 1
            while piece := f.read(MB):
                count += piece.count(b"\xF0")
    return count


def made_in_child(make, folder):
    """Runs make(folder) in a child process: a child's peak RSS counts the memory of the process
    that started it at the fork, so this one must stay small."""
    reader, writer = os.pipe()
    pid = os.fork()
    if pid == 0:
        os.close(reader)
        os.write(writer, str(make(folder)).encode())
        os._exit(0)
    os.close(writer)
    with os.fdopen(reader) as f:
        result = int(f.read())
    os.waitpid(pid, 0)
    return result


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
        ("one song of 10,000,000 messages of 5 bytes",
         lambda d: write_small_song(os.path.join(d, "tenmillion.mid"), 10000000)),
        ("2 GB of junk named junk.mid (refused)",
         lambda d: write_junk(os.path.join(d, "junk.mid"), 2048 * MB)),
        ("one SysEx of 300 MB stored as one chain of 32,766-byte packets",
         lambda d: write_packet_chain(os.path.join(d, "chain.mid"), 300 * MB, 32766)),
        ("one .syx file of 9,155 messages of 32,767 bytes (300 MB)",
         lambda d: write_syx(os.path.join(d, "big.syx"), 9155, 32767)),
        ("2 GB of zeros named junk.syx (refused)",
         lambda d: write_zeros(os.path.join(d, "junk.syx"), 2048 * MB)),
    ]
    only = os.environ.get("TOVREX_MEMORY_ONLY")
    if only:
        cases = [cases[int(i)] for i in only.split(",")]
    print("| input | SysEx bytes | records | goal | scan: exit, peak RSS, wall | send --dry-run: exit, peak RSS, wall |")
    print("|---|---:|---:|---:|---|---|")
    for name, make in cases:
        with tempfile.TemporaryDirectory(prefix="tovrex-memory-") as folder:
            sysex = made_in_child(make, folder)
            records = count_records(folder)
            # Where 16 bytes a record is more than a fifth of the SysEx bytes, the goal allows them.
            goal = max(1.2 * sysex, sysex + 16 * records) + 30 * MB
            if sysex == 0:
                goal = 100 * MB   # a refused file: what it may hold while it is looked at
            cells = []
            for command in (["scan", folder], ["send", "--dry-run", folder]):
                start = time.perf_counter()
                status, peak = peak_rss([cli] + command)
                seconds = time.perf_counter() - start
                verdict = "within" if peak < goal else "OVER"
                cells.append("%d, %.1f MB (%s), %.2f s" % (status, peak / MB, verdict, seconds))
            print("| %s | %.1f MB | %d | %.1f MB | %s | %s |" % (name, sysex / MB, records, goal / MB, cells[0],
                                                                cells[1]), flush=True)


if __name__ == "__main__":
    main()
