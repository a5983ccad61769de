#!/usr/bin/env python3
"""Writes the seed corpus of smf_load_fuzz: small SMF images, valid ones and ones broken on
purpose, each showing one path of the reader. Run from anywhere; rewrites fuzz/corpus/smf_load/."""

import os
import struct

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus", "smf_load")


def vlq(value):
    out = [value & 0x7F]
    value >>= 7
    while value:
        out.insert(0, 0x80 | (value & 0x7F))
        value >>= 7
    return bytes(out)


def header(fmt=1, ntracks=1, division=96, length=6):
    body = struct.pack(">HHH", fmt, ntracks, division)
    body += bytes(max(0, length - 6))
    return b"MThd" + struct.pack(">I", length) + body


def track(body, declared=None):
    return b"MTrk" + struct.pack(">I", len(body) if declared is None else declared) + body


def ev(delta, data):
    return vlq(delta) + bytes(data)


def sysex(delta, body, status=0xF0):
    return vlq(delta) + bytes([status]) + vlq(len(body)) + bytes(body)


def meta(delta, kind, body):
    return vlq(delta) + bytes([0xFF, kind]) + vlq(len(body)) + bytes(body)


END = ev(0, [0xFF, 0x2F, 0x00])
ROLAND = [0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7]
TEMPO = meta(0, 0x51, [0x07, 0xA1, 0x20])

SEEDS = {
    "minimal": header(0) + track(END),
    "one_sysex": header(0) + track(sysex(0, ROLAND) + END),
    "names_tempo": header(1, 2, 480) + track(meta(0, 3, b"Patch") + meta(0, 2, b"(c) 1991") + TEMPO + END)
    + track(sysex(0, ROLAND) + sysex(480, ROLAND) + END),
    "three_tracks_merge": header(1, 3) + track(sysex(0, ROLAND) + sysex(100, ROLAND) + END)
    + track(sysex(50, ROLAND) + END) + track(ev(10, [0x90, 0x40, 0x7F]) + ev(5, [0x40, 0x00]) + END),
    "running_status": header(0) + track(ev(0, [0x90, 0x3C, 0x64]) + ev(10, [0x3C, 0x00]) + meta(0, 1, b"x")
                                        + ev(0, [0x40, 0x40]) + ev(0, [0xC0, 0x05]) + ev(0, [0x06]) + END),
    "system_messages": header(0) + track(ev(0, [0xF1, 0x01]) + ev(0, [0xF2, 0x01, 0x02]) + ev(0, [0xF3, 0x01])
                                         + ev(0, [0xF6]) + ev(0, [0xF8]) + END),
    "escape_packets": header(0) + track(sysex(0, [0x43, 0x10, 0x4C]) + sysex(10, [0x00, 0x00, 0xF7], 0xF7) + END),
    "short_sysex_dropped": header(0) + track(sysex(0, [0x41, 0x10, 0xF7]) + END),
    "sysex_no_f7": header(0) + track(sysex(0, [0x41, 0x10, 0x42, 0x12, 0x00]) + END),
    "timesig_keysig": header(0) + track(meta(0, 0x58, [4, 2, 24, 8]) + meta(0, 0x59, [0, 0]) + END),
    "timesig_bad": header(0) + track(meta(0, 0x58, [4, 2, 24]) + END),
    "keysig_bad": header(0) + track(meta(0, 0x59, [0, 0, 0]) + END),
    "tempo_cut": header(0) + track(ev(0, [0xFF, 0x51, 0x00])),
    "tempo_zero": header(0) + track(meta(0, 0x51, [0, 0, 0]) + END),
    "long_length_field": header(0) + track(ev(0, [0xF0, 0x80, 0x80, 0x80, 0x80, 0x05]) + bytes(5) + END),
    "meta_empty_name": header(0) + track(meta(0, 3, b"") + meta(0, 3, b"Second") + END),
    "prefix_bytes": b"RIFF\x00\x00\x00\x00RMIDdata" + header(0) + track(sysex(0, ROLAND) + END),
    "format2_first": header(2) + header(0) + track(END),
    "header_len10": header(0, length=10) + track(END),
    "header_len5": header(0, length=5) + track(END),
    "division_smpte": header(0, division=0xE728) + track(END),
    "division_zero": header(0, division=0) + track(END),
    "ntracks_zero": header(1, 0) + track(END) + track(sysex(0, ROLAND) + END),
    "fewer_tracks": header(1, 3) + track(END) + track(END),
    "foreign_chunk": header(1, 2) + track(END) + b"XFIH" + struct.pack(">I", 4) + b"abcd" + track(END),
    "declared_zero": header(0) + track(sysex(0, ROLAND) + END, declared=0),
    "declared_long": header(0) + track(sysex(0, ROLAND) + END, declared=0x7FFFFFFF),
    "scan_cut_in_sysex": header(0) + track(sysex(0, [0x41, 0xFF, 0x2F, 0x00, 0x10, 0xF7]) + END, declared=3),
    "no_end_of_track": header(0) + track(sysex(0, ROLAND) + ev(0, [0x90, 0x40, 0x40])),
    "delta_zero_at_end": header(0) + track(END[:-3] + sysex(0, ROLAND) + vlq(0), declared=0),
    "data_byte_first": header(0) + track(ev(0, [0x40, 0x40]) + END),
    "big_delta": header(1, 2, 480) + track(ev(0x0FFFFFFF, [0xFF, 0x2F, 0x00]))
    + track(sysex(0x0FFFFFFF, ROLAND) + sysex(0x0FFFFFFF, ROLAND) + END),
    "ff_last_byte": header(0) + track(ev(0, [0x90, 0x40, 0x40]) + ev(0, [0xFF]), declared=0),
}


def main():
    os.makedirs(OUT, exist_ok=True)
    for name in os.listdir(OUT):
        os.remove(os.path.join(OUT, name))
    for name, data in SEEDS.items():
        with open(os.path.join(OUT, name + ".mid"), "wb") as f:
            f.write(data)
    print(f"{len(SEEDS)} seeds in {OUT}")


if __name__ == "__main__":
    main()
