#!/usr/bin/python3
"""Computes the obscured-field vectors of invitation_test.cpp from the rule:
each character's Windows-1252 byte XOR the constant, as two hexadecimal
digits; the whole query lower case."""

KEY = 0x5A
CASES = ["", "A", "Gr\u00fc\u00dfe & mehr", "1.2.3.4", "\u00e4\u20ac"]


def obscure(text, key=KEY):
    return "".join("%02x" % (b ^ key) for b in text.encode("cp1252"))


for text in CASES:
    literal = "".join("\\u%04x" % ord(c) if ord(c) > 127 else c for c in text)
    print('    {"%s", "%s"},' % (literal, obscure(text)))
print('    // key 0x00: {"%s"}' % obscure("Az", 0))
