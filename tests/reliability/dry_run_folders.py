#!/usr/bin/env python3
"""Writes small folders that exercise the sender's timing (tempo changes, several songs, SysEx
stored as packets, .syx files, late first messages, long gaps) and prints `send --dry-run
--json` of each one and of examples/, so that a change to the engine can be checked to leave the
dry run byte for byte as it was:

    python3 tests/reliability/dry_run_folders.py build/src/cli/tovrex-cli OUT_DIR

OUT_DIR receives one NAME.json (stdout, then the exit status) per folder."""

import os
import shutil
import struct
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, "..", "..")
sys.path.insert(0, os.path.join(ROOT, "examples"))
from make_examples import vlq  # noqa: E402


def smf(tracks, division=96, fmt=None):
    if fmt is None:
        fmt = 0 if len(tracks) == 1 else 1
    out = b"MThd" + struct.pack(">IHHH", 6, fmt, len(tracks), division)
    for body in tracks:
        body = bytes(body) + b"\x00\xFF\x2F\x00"
        out += b"MTrk" + struct.pack(">I", len(body)) + body
    return out


def sysex(delta, body, status=0xF0):
    return vlq(delta) + bytes([status]) + vlq(len(body)) + bytes(body)


def tempo(delta, usec):
    return vlq(delta) + b"\xFF\x51\x03" + usec.to_bytes(3, "big")


def msg(n, size=8):
    return bytes([0x7D] + [(n + i) & 0x7F for i in range(size - 3)] + [0xF7])


FOLDERS = {
    "tempo_changes": {
        "a.mid": smf([tempo(0, 400000) + sysex(10, msg(1)) + sysex(96, msg(2)) + tempo(0, 700000) + sysex(500, msg(3))]),
        "b.mid": smf([sysex(200, msg(4)) + sysex(0, msg(5)) + sysex(1, msg(6))], division=480),
        "c.mid": smf([sysex(0, msg(7, 300))], division=24),
    },
    "two_tracks": {
        "x.mid": smf([tempo(0, 250000), sysex(5, msg(1)) + sysex(50, msg(2)), sysex(20, msg(3)) + sysex(1000, msg(4))]),
    },
    "packets": {
        "p.mid": smf([sysex(10, [0x41, 0x10, 0x42, 0x12]) + sysex(96, [0x01, 0x02, 0x03], 0xF7)
                      + sysex(48, [0x04, 0xF7], 0xF7) + sysex(5, msg(9))]),
        "q.mid": smf([sysex(0, [0x43, 0x10]) + sysex(3000, [0x11, 0x12, 0xF7], 0xF7)]),
    },
    "syx": {
        "a.syx": bytes([0xF0]) + msg(1, 20) + bytes([0xF0]) + msg(2, 200) + bytes([0xF0]) + msg(3, 6),
        "b.syx": bytes([0xF0]) + msg(4, 1000),
    },
    "mixed": {
        "a.syx": bytes([0xF0]) + msg(1, 20) + bytes([0xF0]) + msg(2, 200),
        "b.mid": smf([sysex(30, msg(3)) + sysex(30, msg(4))]),
        "c.syx": bytes([0xF0]) + msg(5, 40),
    },
    "late_first": {
        "late.mid": smf([sysex(100000, msg(1)) + sysex(7, msg(2))]),
        "next.mid": smf([sysex(3, msg(3)) + sysex(200000, msg(4))], division=1),
    },
    "empty_and_short": {
        "a.mid": smf([b""]),
        "b.mid": smf([sysex(5, [0x01, 0xF7]) + sysex(5, msg(1))]),
        "c.mid": smf([sysex(0, [0x41, 0x10, 0x42, 0x12, 0x00])]),
    },
}


def main():
    cli, out = sys.argv[1], sys.argv[2]
    os.makedirs(out, exist_ok=True)
    work = os.path.join(out, "folders")
    shutil.rmtree(work, ignore_errors=True)
    folders = {"examples": os.path.join(ROOT, "examples")}
    for name, files in FOLDERS.items():
        folder = os.path.join(work, name)
        os.makedirs(folder)
        for file_name, data in files.items():
            with open(os.path.join(folder, file_name), "wb") as f:
                f.write(data)
        folders[name] = folder
    # The whole-path fuzz seeds, each as the file it stands for (its first byte is the control).
    seeds = os.path.join(ROOT, "fuzz", "corpus", "whole_path")
    for seed in sorted(os.listdir(seeds)):
        folder = os.path.join(work, "seed_" + seed)
        os.makedirs(folder)
        with open(os.path.join(seeds, seed), "rb") as f:
            data = f.read()[1:]
        with open(os.path.join(folder, "a.mid"), "wb") as f:
            f.write(data)
        folders["seed_" + seed] = folder
    for name, folder in folders.items():
        args = [cli, "send", "--dry-run", "--json", folder]
        paces = (("", []), ("_pace_raw", ["--pace", "raw:3125"]), ("_pace_jack", ["--pace", "jack:256@48000"]))
        for suffix, extra in paces:
            run = subprocess.run(args[:4] + extra + args[4:], capture_output=True)
            with open(os.path.join(out, name + suffix + ".json"), "wb") as f:
                f.write(run.stdout + b"exit " + str(run.returncode).encode() + b"\n")


if __name__ == "__main__":
    main()
