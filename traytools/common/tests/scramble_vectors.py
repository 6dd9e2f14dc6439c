#!/usr/bin/python3
"""Computes the scrambled-text vectors of text_test.cpp from the written rule.

Random values are taken in this order: the key K, then r1 and r2 for each
character; the sequence used is K, then r1 = 3*i % 16 and r2 = (7*i + 1) % 16
for the character at position i (1, 2, ...). Python's round() rounds halves
to even, as the rule asks.
"""

CASES = [
    (3, "Geheim!"),
    (5, "abcdefghij"),
    (6, "xy"),
    (65535, "Passwort 9455"),
    (40000, "\u00e4\u20ac\u00fc"),
    (0, ""),
]


def scramble(key, text):
    out = ""
    for i, ch in enumerate(text.encode("cp1252"), start=1):
        mask = int(round(key / 2 ** (i % 8))) & 255
        r1, r2 = 3 * i % 16, (7 * i + 1) % 16
        out += "%04X" % (r1 * 4096 + (ch ^ mask) * 16 + r2)
    return out + "%04X" % key


for key, text in CASES:
    literal = "".join("\\u%04x" % ord(c) if ord(c) > 127 else c for c in text)
    print('    {%d, u8"%s", "%s"},' % (key, literal, scramble(key, text)))
