#!/usr/bin/env python3
"""Writes examples/*.mid: a small folder of Standard MIDI Files holding realistic SysEx set-ups.

The files are committed, so the examples work without running this script; run it again
(python3 examples/make_examples.py) after changing it. Output is byte-for-byte reproducible.
tests/songs/examples.golden.json pins what the files hold; ExamplesGolden_test.cpp next to it
says how to renew it after a change here.
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def vlq(value):
    out = [value & 0x7F]
    value >>= 7
    while value:
        out.append(0x80 | (value & 0x7F))
        value >>= 7
    return bytes(reversed(out))


class Track:
    def __init__(self):
        self.events = []  # (absolute tick, bytes without delta)

    def at(self, tick, data):
        self.events.append((tick, bytes(data)))
        return self

    def meta(self, tick, kind, body):
        return self.at(tick, bytes([0xFF, kind]) + vlq(len(body)) + body)

    def name(self, tick, text):
        return self.meta(tick, 0x03, text)

    def copyright(self, tick, text):
        return self.meta(tick, 0x02, text)

    def tempo(self, tick, us_per_quarter):
        return self.meta(tick, 0x51, struct.pack(">I", us_per_quarter)[1:])

    def sysex(self, tick, message):
        # A file stores F0, the length of what follows, then the rest of the message (F7 included).
        assert message[0] == 0xF0 and message[-1] == 0xF7
        return self.at(tick, bytes([0xF0]) + vlq(len(message) - 1) + bytes(message[1:]))

    def chunk(self):
        body = bytearray()
        now = 0
        for tick, data in sorted(self.events, key=lambda e: e[0]):
            body += vlq(tick - now) + data
            now = tick
        body += vlq(0) + b"\xFF\x2F\x00"
        return b"MTrk" + struct.pack(">I", len(body)) + bytes(body)


def write(name, tracks, division=96, fmt=None):
    if fmt is None:
        fmt = 0 if len(tracks) == 1 else 1
    data = b"MThd" + struct.pack(">IHHH", 6, fmt, len(tracks), division)
    data += b"".join(t.chunk() for t in tracks)
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(data)


def roland_dt1(address, data, device=0x10, model=0x42):
    """Roland-style Data Set 1 with its checksum: the low 7 bits of address + data + checksum are 0."""
    body = list(address) + list(data)
    checksum = (128 - sum(body) % 128) % 128
    return [0xF0, 0x41, device, model, 0x12] + body + [checksum, 0xF7]


def yamaha_bulk(channel, fmt, data):
    """Yamaha-style bulk dump: byte count in two 7-bit bytes, data, two's complement checksum."""
    count = len(data)
    checksum = (-sum(data)) & 0x7F
    return [0xF0, 0x43, channel & 0x0F, fmt, count >> 7, count & 0x7F] + list(data) + [checksum, 0xF7]


def main():
    copyright_text = "(C) 2026 Tovrex examples".encode("ascii")

    t = Track().name(0, b"GM System On").copyright(0, copyright_text)
    t.sysex(0, [0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7])
    write("01-gm-system-on.mid", [t])

    t = Track().name(0, b"GS Reset").copyright(0, copyright_text)
    t.sysex(0, roland_dt1([0x40, 0x00, 0x7F], [0x00]))
    write("02-gs-reset.mid", [t])

    t = Track().name(0, b"XG System On").copyright(0, copyright_text)
    t.sysex(0, [0xF0, 0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00, 0xF7])
    write("03-xg-system-on.mid", [t])

    # A parameter dump in 64-byte blocks, one every eighth note, as a librarian writes them.
    t = Track().name(0, "Réglages de la partie 1".encode("utf-8")).copyright(0, copyright_text)
    t.tempo(0, 600000)
    for block in range(8):
        address = [0x40, 0x10 + block, 0x00]
        data = [(block * 17 + i * 5) % 128 for i in range(64)]
        t.sysex(48 * block, roland_dt1(address, data))
    write("04-roland-part-dump.mid", [t])

    # A 32-voice bank dump of 4096 bytes: one large message, sent whole.
    t = Track().name(0, b"Voice Bank A").copyright(0, "\u00a9 2026 Tovrex examples".encode("cp1252"))
    bank = [(i * 31 + (i >> 7)) % 128 for i in range(4096)]
    t.sysex(0, yamaha_bulk(0, 0x09, bank))
    write("05-yamaha-voice-bank.mid", [t])

    # Format 1, division 480: a tempo map in track 0 (the song plays at its last tempo) and a
    # set-up sequence in track 1.
    conductor = Track().name(0, b"Studio Setup").copyright(0, copyright_text)
    conductor.tempo(0, 500000).tempo(1920, 428571)
    setup = Track()
    setup.sysex(0, [0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7])
    for part in range(4):
        setup.sysex(480 + 240 * part, roland_dt1([0x40, 0x11 + part, 0x02], [0x00 + part * 8]))
    setup.sysex(2400, [0xF0, 0x7F, 0x7F, 0x04, 0x01, 0x00, 0x64, 0xF7])  # master volume
    setup.at(2880, [0x90, 0x3C, 0x40]).at(3360, [0x80, 0x3C, 0x00])     # a note: read, never sent
    write("06-studio-setup.mid", [conductor, setup], division=480)


if __name__ == "__main__":
    main()
