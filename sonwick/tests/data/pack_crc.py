#!/usr/bin/env python3
"""Prints the CRC bytes of CD-Text packs, written independently of the
library: a bit-by-bit CRC-16 with polynomial 0x1021, register 0, most
significant bit first, over pack bytes 0-15; the pack stores it inverted,
high byte first.  Arguments: packs as hex (at least 16 bytes each)."""
import sys


def crc16(data):
    crc = 0
    for byte in data:
        crc ^= byte << 8
        for _ in range(8):
            crc = ((crc << 1) ^ 0x1021) if crc & 0x8000 else (crc << 1)
            crc &= 0xFFFF
    return crc


for arg in sys.argv[1:]:
    pack = bytes.fromhex(arg)
    print("%04x" % (~crc16(pack[:16]) & 0xFFFF))
