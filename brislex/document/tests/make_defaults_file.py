#!/usr/bin/env python3
"""Writes a Brislex defaults file ("BRISLEX.INF") from its documented layout,
sharing no code with the program.

The file is 2,115 bytes, scrambled byte by byte with a mask made of the key
text "Halvern Karsk Brisling layout defaults" (repeated) and the position:
mask(i) = key[i % len(key)] ^ ((i * 151 + 77) & 0xFF). It holds an 828-byte
record at byte 1,284, a 16-bit little-endian value at 2,112 and a byte at
2,114. The record: a flag byte, thirteen text slots of 32, 32, 128, 128,
128, 128, 37, 37, 37, 17, 17, 17 and 17 bytes, then the file-name format
(756), the data mode (757), the second mode byte (758) and two 32-bit
little-endian option words (759, 763).

    make_defaults_file.py OUT [--flag N] [--text SLOT=TEXT]... [--fill SLOT]
        [--format N] [--data-mode N] [--second-mode N] [--option1 N]
        [--option2 N] [--value N] [--byte N] [--size N]

--fill SLOT fills the whole slot with "X" (no terminating zero); --size
writes a file of another length (cut or padded with zeros).
"""
import argparse
import struct

KEY = b"Halvern Karsk Brisling layout defaults"
FILE_SIZE = 2115
RECORD_AT = 1284
RECORD_SIZE = 828
SLOTS = [32, 32, 128, 128, 128, 128, 37, 37, 37, 17, 17, 17, 17]


def scramble(data):
    return bytes(b ^ KEY[i % len(KEY)] ^ ((i * 151 + 77) & 0xFF) for i, b in enumerate(data))


def main():
    p = argparse.ArgumentParser()
    p.add_argument("out")
    p.add_argument("--flag", type=int, default=1)
    p.add_argument("--text", action="append", default=[])
    p.add_argument("--fill", type=int, action="append", default=[])
    p.add_argument("--format", type=int, default=0)
    p.add_argument("--data-mode", type=int, default=0)
    p.add_argument("--second-mode", type=int, default=0)
    p.add_argument("--option1", type=int, default=0)
    p.add_argument("--option2", type=int, default=0)
    p.add_argument("--value", type=int, default=0)
    p.add_argument("--byte", type=int, default=0)
    p.add_argument("--size", type=int, default=FILE_SIZE)
    a = p.parse_args()

    record = bytearray(RECORD_SIZE)
    record[0] = a.flag
    starts = [1]
    for width in SLOTS:
        starts.append(starts[-1] + width)
    for item in a.text:
        slot, text = item.split("=", 1)
        raw = text.encode("cp1252")
        i = int(slot)
        assert len(raw) < SLOTS[i]
        record[starts[i]:starts[i] + len(raw)] = raw
    for i in a.fill:
        record[starts[i]:starts[i] + SLOTS[i]] = b"X" * SLOTS[i]
    assert starts[-1] == 756
    record[756] = a.format
    record[757] = a.data_mode
    record[758] = a.second_mode
    record[759:763] = struct.pack("<I", a.option1)
    record[763:767] = struct.pack("<I", a.option2)

    plain = bytearray(FILE_SIZE)
    plain[RECORD_AT:RECORD_AT + RECORD_SIZE] = record
    plain[2112:2114] = struct.pack("<H", a.value)
    plain[2114] = a.byte
    data = scramble(plain)
    data = data[:a.size] + bytes(max(0, a.size - len(data)))
    with open(a.out, "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main()
