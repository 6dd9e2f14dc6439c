#!/usr/bin/env python3
"""Draws Velmorex's icons (32 x 32 RGBA PNG files named by resource number):
a coloured tile with a white sign on it. Run it to write the PNG files
beside it; they are kept in the repository."""
import pathlib
import struct
import zlib

SIZE = 32
HERE = pathlib.Path(__file__).resolve().parent

# Signs drawn on an 8 x 8 grid, each cell 3 x 3 pixels, centred.
SIGNS = {
    "plus": ["...##...", "...##...", "...##...", "########", "########", "...##...", "...##...", "...##..."],
    "down": ["...##...", "...##...", "...##...", "...##...", "########", ".######.", "..####..", "...##..."],
    "up": ["...##...", "..####..", ".######.", "########", "...##...", "...##...", "...##...", "...##..."],
    "eject": ["...##...", "..####..", ".######.", "########", "........", "########", "########", "........"],
    "cross": ["##....##", ".##..##.", "..####..", "...##...", "..####..", ".##..##.", "##....##", "........"],
    "lines": ["########", "........", "#.#.#.#.", "........", ".#.#.#.#", "........", "#.#.#.#.", "########"],
    "circle": ["..####..", ".#....#.", "#......#", "#......#", "#....###", "#......#", ".#...##.", "..####.."],
    "pages": ["#####...", "#...#...", "#.######", "#.#...##", "###...##", "..#...##", "..######", "........"],
    "mail": ["########", "##....##", "#.#..#.#", "#..##..#", "#......#", "#......#", "########", "........"],
    "keys": ["########", "#.#.#.##", "########", "##.#.#.#", "########", "#......#", "########", "........"],
    "lock": ["..####..", ".#....#.", ".#....#.", "########", "###..###", "###..###", "########", "........"],
    "folder": ["###.....", "########", "#......#", "#......#", "#......#", "#......#", "########", "........"],
    "drive": ["........", "########", "#......#", "#....#.#", "########", "........", "........", "........"],
    "hourglass": ["########", ".#....#.", "..#..#..", "...##...", "...##...", "..#..#..", ".######.", "########"],
    "info": ["...##...", "........", "..###...", "...##...", "...##...", "...##...", "..####..", "........"],
}

# Resource number: tile colour, sign.
ICONS = {
    128: ((40, 70, 160), "lock"),
    137: ((60, 90, 150), "hourglass"),
    149: ((50, 120, 60), "pages"),
    151: ((90, 90, 90), "folder"),
    158: ((90, 90, 90), "drive"),
    179: ((40, 100, 170), "info"),
    195: ((40, 90, 170), "down"),
    202: ((170, 60, 40), "lines"),
    203: ((170, 40, 40), "cross"),
    204: ((60, 110, 60), "up"),
    207: ((40, 120, 80), "plus"),
    216: ((110, 80, 40), "folder"),
    217: ((110, 80, 40), "drive"),
    218: ((150, 110, 30), "mail"),
    221: ((120, 60, 140), "eject"),
    223: ((40, 120, 130), "circle"),
    226: ((80, 80, 80), "keys"),
    # The new-container wizard's pictures: first and last page, middle pages.
    231: ((30, 60, 140), "lock"),
    232: ((30, 110, 120), "keys"),
}


def png(pixels, width=SIZE, height=SIZE, kind=6):
    raw = b"".join(b"\x00" + bytes(row) for row in pixels)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, kind, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def icon(colour, sign):
    rows = []
    for y in range(SIZE):
        row = []
        for x in range(SIZE):
            inside = 1 <= x <= 30 and 1 <= y <= 30 and not ((x in (1, 30)) and (y in (1, 30)))
            if not inside:
                row += [0, 0, 0, 0]
                continue
            gx, gy = (x - 4) // 3, (y - 4) // 3
            on = 0 <= gx < 8 and 0 <= gy < 8 and SIGNS[sign][gy][gx] == "#"
            shade = 1.0 - (y / SIZE) * 0.35
            row += [255, 255, 255, 255] if on else [int(c * shade) for c in colour] + [255]
        rows.append(row)
    return png(rows)


# The Options dialog's tab images (157): frames 11 pixels wide on pure green,
# the colour the image list leaves out.
TAB_FRAMES = [
    ["...........", "....###....", "...#####...", "..##...##..", "..#.....#..", "..#.....#..",
     "..##...##..", "...#####...", "....###....", "...........", "..........."],
]
TAB_INK = (0, 0, 100)
GREEN = (0, 255, 0)


def tab_strip():
    rows = []
    for y in range(11):
        row = []
        for frame in TAB_FRAMES:
            for x in range(11):
                row += list(TAB_INK if frame[y][x] == "#" else GREEN)
        rows.append(row)
    return png(rows, 11 * len(TAB_FRAMES), 11, kind=2)


def main():
    for number, (colour, sign) in ICONS.items():
        (HERE / f"{number}.png").write_bytes(icon(colour, sign))
    (HERE / "157.png").write_bytes(tab_strip())


if __name__ == "__main__":
    main()
