#!/usr/bin/env python3
"""Writes scramble_fixtures.txt: stored password texts and what they read as.

Independent of the C++ code: both generators are written here from their
description. Each line is: form, plain text as hex, stored text.
  current  - lead bytes c, d, a, b (a, b from 65..122); generator reseeded
             with a*b + ADDEND; state = state*16807 mod (2^31-1); draw below
             n = state mod n; every byte XORed with a draw below 256.
  old      - third byte 26 or less; a 32-bit LCG state = state*134775813+1
             (mod 2^32) seeded with fourth*third; draw below n = high 32 bits
             of state*n; every byte XORed with a draw below 255.
"""
import base64

ADDEND = 0x2B5D


def current(plain: bytes, a: int, b: int, c: int, d: int) -> str:
    state = abs(a * b + ADDEND)
    out = bytearray([c, d, a, b])
    for byte in plain:
        state = state * 16807 % 2147483647
        out.append((state % 256) ^ byte)
    return base64.b64encode(bytes(out)).decode()


def old(plain: bytes, c: int, d: int, third: int, fourth: int) -> str:
    state = (fourth * third) & 0xFFFFFFFF
    out = bytearray([c, d, third, fourth])
    for byte in plain:
        state = (state * 134775813 + 1) & 0xFFFFFFFF
        draw = (state * 255) >> 32
        out.append(draw ^ byte)
    return base64.b64encode(bytes(out)).decode()


CASES = [
    ("current", b"secret", (70, 100, 65, 122)),
    ("current", b"p\xe4ssw\xf6rd with blanks", (122, 122, 90, 66)),
    ("current", bytes(range(256)), (65, 65, 65, 65)),
    ("old", b"secret", (80, 81, 7, 200)),
    ("old", b"hunter2", (65, 66, 26, 255)),
    ("old", b"x", (1, 2, 0, 9)),
]

with open("scramble_fixtures.txt", "w") as f:
    for form, plain, seeds in CASES:
        stored = current(plain, *seeds) if form == "current" else old(plain, *seeds)
        f.write(f"{form}\t{plain.hex()}\t{stored}\n")
