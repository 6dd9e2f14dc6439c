#!/usr/bin/env python3
"""Prints the largest distance between two MPEG pack start codes of a file,
the last pack counted to the end of the file."""
import sys

data = open(sys.argv[1], "rb").read()
starts = []
at = data.find(b"\x00\x00\x01\xba")
while at >= 0:
    starts.append(at)
    at = data.find(b"\x00\x00\x01\xba", at + 4)
ends = starts[1:] + [len(data)]
print(max((e - s for s, e in zip(starts, ends)), default=0))
