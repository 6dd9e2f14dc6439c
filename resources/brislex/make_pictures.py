#!/usr/bin/env python3
"""Writes Brislex's four background pictures: plain 24-bit BMP files of a
sky in the colours of the hour (top colour fading into the bottom colour)."""
import struct
import sys
from pathlib import Path

WIDTH, HEIGHT = 160, 120
SKIES = {
    "sunrise.bmp": ((90, 130, 200), (250, 190, 120)),
    "daytime.bmp": ((120, 180, 250), (220, 240, 255)),
    "sunset.bmp": ((80, 40, 110), (240, 120, 60)),
    "nightime.bmp": ((10, 15, 50), (40, 50, 100)),
}


def bmp(top, bottom):
    row_bytes = (WIDTH * 3 + 3) & ~3
    pixels = bytearray()
    for y in range(HEIGHT):  # bottom-up rows
        t = y / (HEIGHT - 1)
        r, g, b = (round(bottom[i] + (top[i] - bottom[i]) * t) for i in range(3))
        row = bytes((b, g, r)) * WIDTH
        pixels += row + bytes(row_bytes - len(row))
    header = struct.pack("<2sIHHI", b"BM", 54 + len(pixels), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, WIDTH, HEIGHT, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    return header + info + pixels


def main():
    folder = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).parent
    for name, (top, bottom) in SKIES.items():
        (folder / name).write_bytes(bmp(top, bottom))


if __name__ == "__main__":
    main()
