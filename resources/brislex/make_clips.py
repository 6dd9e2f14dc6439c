#!/usr/bin/env python3
"""Writes Brislex's start-up pictures: the splash picture (a 24-bit BMP) and
the project chooser's clips, small animated GIFs named by their numbers, in
which a disc turns and a coloured sector sweeps once around it."""
import math
import struct
import sys
from pathlib import Path

CLIP_W, CLIP_H, FRAMES = 120, 90, 12
# Clip number -> the colour of its kind.
CLIPS = {
    132: (120, 120, 140),  # resting
    133: (200, 60, 60),    # CD Copy
    134: (40, 110, 220),   # Data CD
    135: (230, 150, 20),   # Audio CD, Live Audio
    136: (150, 60, 190),   # Video CD
    137: (30, 160, 120),   # Mixed Mode
    138: (210, 80, 160),   # CD Extra
    139: (90, 90, 90),     # Custom CD
    229: (20, 140, 170),   # Session Explorer
}


def gif(colour, frames=FRAMES):
    # Palette of 128 entries: 0 background, 1 disc, 2 hole, 3 the kind's colour.
    palette = [(236, 233, 216), (200, 205, 215), (255, 255, 255), colour] + [(0, 0, 0)] * 124
    out = bytearray(b"GIF89a")
    out += struct.pack("<HHBBB", CLIP_W, CLIP_H, 0xF6, 0, 0)  # global table of 128 colours
    for c in palette:
        out += bytes(c)
    cx, cy, r, hole = CLIP_W / 2, CLIP_H / 2, 40, 8
    for f in range(frames):
        sweep = 2 * math.pi * (f + 1) / frames
        pixels = bytearray()
        for y in range(CLIP_H):
            for x in range(CLIP_W):
                dx, dy = x - cx, y - cy
                d = math.hypot(dx, dy)
                a = (math.atan2(dy, dx) + math.pi / 2) % (2 * math.pi)
                if d > r:
                    pixels.append(0)
                elif d < hole:
                    pixels.append(2)
                else:
                    pixels.append(3 if a <= sweep else 1)
        out += b"\x21\xf9\x04\x04" + struct.pack("<H", 8) + b"\x00\x00"  # 80 ms
        out += b"\x2c" + struct.pack("<HHHHB", 0, 0, CLIP_W, CLIP_H, 0)
        out += bytes([7])  # minimum code size: 8-bit codes, one byte a pixel
        codes = bytearray()
        for i in range(0, len(pixels), 120):  # a clear code before the table grows
            codes.append(128)
            codes += pixels[i:i + 120]
        codes.append(129)
        for i in range(0, len(codes), 255):
            block = codes[i:i + 255]
            out += bytes([len(block)]) + block
        out += b"\x00"
    out += b"\x3b"
    return bytes(out)


def splash(width=480, height=320):
    row_bytes = (width * 3 + 3) & ~3
    pixels = bytearray()
    for y in range(height):  # bottom-up rows
        t = y / (height - 1)
        row = bytearray()
        for x in range(width):
            d = math.hypot(x - width * 0.72, (height - 1 - y) - height * 0.5)
            if 30 < d < 110:
                row += bytes((230, 200, 170)) if (x // 6) % 2 else bytes((215, 185, 160))
            else:
                row += bytes((round(120 + 110 * t), round(60 + 60 * t), round(20 + 30 * t)))
        pixels += row + bytes(row_bytes - len(row))
    header = struct.pack("<2sIHHI", b"BM", 54 + len(pixels), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    return header + info + pixels


def main():
    folder = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).parent
    script = Path(__file__).stat().st_mtime

    def write(name, make):
        target = folder / name
        if not target.exists() or target.stat().st_mtime < script:  # drawn once per change of this file
            target.write_bytes(make())

    for number, colour in CLIPS.items():
        write(f"{number}.gif", lambda colour=colour: gif(colour))
    write("splash.bmp", splash)


if __name__ == "__main__":
    main()
