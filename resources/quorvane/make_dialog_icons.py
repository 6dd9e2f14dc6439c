#!/usr/bin/env python3
"""Draws the icons of Quorvane's dialogs (32 x 32 RGBA PNG files): a
coloured round tile with a white sign on it. The errors digest shows the
first three (outgoing sessions, incoming sessions, the services), the logon
prompt the last. Run it to write the PNG files beside it; they are kept in
the repository."""
import pathlib
import struct
import zlib

SIZE = 32
HERE = pathlib.Path(__file__).resolve().parent

# Signs drawn on an 8 x 8 grid, each cell 3 x 3 pixels, centred.
SIGNS = {
    "up": ["...##...", "..####..", ".######.", "########", "...##...", "...##...", "...##...", "...##..."],
    "down": ["...##...", "...##...", "...##...", "...##...", "########", ".######.", "..####..", "...##..."],
    "bang": ["...##...", "...##...", "...##...", "...##...", "...##...", "........", "...##...", "...##..."],
    "key": [".###....", "#...#...", "#...#####", "#...#.#.", ".###..#.", "........", "........", "........"],
}

ICONS = {
    "digest_sending": ((40, 90, 170), "up"),
    "digest_receiving": ((50, 120, 60), "down"),
    "digest_service": ((190, 110, 20), "bang"),
    "logon": ((110, 80, 40), "key"),
}


def png(pixels):
    raw = b"".join(b"\x00" + bytes(row) for row in pixels)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def icon(colour, sign):
    rows = []
    centre = (SIZE - 1) / 2
    for y in range(SIZE):
        row = []
        for x in range(SIZE):
            if (x - centre) ** 2 + (y - centre) ** 2 > 15.5 ** 2:
                row += [0, 0, 0, 0]
                continue
            gx, gy = (x - 4) // 3, (y - 4) // 3
            on = 0 <= gx < 8 and 0 <= gy < 8 and SIGNS[sign][gy][gx] == "#"
            shade = 1.0 - (y / SIZE) * 0.35
            row += [255, 255, 255, 255] if on else [int(c * shade) for c in colour] + [255]
        rows.append(row)
    return png(rows)


def main():
    for name, (colour, sign) in ICONS.items():
        (HERE / f"{name}.png").write_bytes(icon(colour, sign))


if __name__ == "__main__":
    main()
