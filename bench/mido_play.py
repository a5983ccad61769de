#!/usr/bin/python3
"""The peer for the timing benchmark: mido plays a file through python-rtmidi's JACK output."""
import sys

import mido

mido.set_backend("mido.backends.rtmidi/UNIX_JACK")
path, port = sys.argv[1], sys.argv[2]
with mido.open_output(port) as out:
    for message in mido.MidiFile(path).play():
        out.send(message)
