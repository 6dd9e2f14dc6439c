#!/usr/bin/env python3
"""Reads a disc's tracks out of a CUE sheet (with its BIN files), a plain
ISO file or a disc image file (.qzd), and prints one line per track:

  MODE PREGAP LENGTH GAP-DIGEST BODY-DIGEST

MODE is AUDIO, MODE1 or MODE2; PREGAP and LENGTH count blocks; the digests
are SHA-1 of the content: audio samples as stored, a Mode 1 block's 2,048
user-data bytes, a Mode 2 block's 2,336 bytes after the header (sub-header
and data). GAP-DIGEST covers the pre-gap's stored blocks ("-" when the gap
holds none: a first track's, a PREGAP line's silence).

  copy_readback.py SHEET|ISO|IMAGE [LENGTH...]

With LENGTHs, track n's BODY-DIGEST covers at most its first LENGTH n
blocks (the blocks a copy shares with its source when the recorder added
run-out blocks after a track).
"""
import hashlib
import os
import re
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                "..", "..", "..", "disclibs", "discimage", "tests"))
import qzd_toc  # noqa: E402  (the image's tables, read by the outside script)


def content(block, kind, size):
    if kind == "AUDIO":
        return block
    if size == 2352:
        return block[16:2064] if kind == "MODE1" else block[16:2352]
    return block


def digest(data, kind, size):
    if not data:
        return "-"
    h = hashlib.sha1()
    for at in range(0, len(data), size):
        h.update(content(data[at:at + size], kind, size))
    return h.hexdigest()


def msf(text):
    m, s, f = (int(x) for x in text.split(":"))
    return (m * 60 + s) * 75 + f


CUE_MODES = {"AUDIO": ("AUDIO", 2352), "MODE1/2048": ("MODE1", 2048),
             "MODE1/2352": ("MODE1", 2352), "MODE2/2336": ("MODE2", 2336),
             "MODE2/2352": ("MODE2", 2352)}


def read_cue(path):
    folder = os.path.dirname(path)
    tracks, file = [], None
    for line in open(path):
        words = line.split()
        if not words:
            continue
        if words[0] == "FILE":
            file = os.path.join(folder, re.search(r'"(.*)"', line).group(1))
        elif words[0] == "TRACK":
            kind, size = CUE_MODES[words[2]]
            tracks.append({"file": file, "kind": kind, "size": size, "index": {}})
        elif words[0] == "INDEX":
            tracks[-1]["index"][int(words[1])] = msf(words[2])
    out = []
    for i, t in enumerate(tracks):
        data = open(t["file"], "rb").read()
        begin = t["index"].get(0, t["index"][1])
        one = t["index"][1]
        following = tracks[i + 1] if i + 1 < len(tracks) else None
        if following and following["file"] == t["file"]:
            end = following["index"].get(0, following["index"][1])
        else:
            end = len(data) // t["size"]
        size = t["size"]
        gap = data[begin * size:one * size]
        body = data[one * size:end * size]
        out.append((t["kind"], one - begin, end - one, digest(gap, t["kind"], size),
                    lambda n, b=body, k=t["kind"], z=size: digest(b[:n * z], k, z)))
    return out


IMAGE_KINDS = {0: "AUDIO", 1: "MODE1", 3: "MODE2", 4: "MODE2", 5: "MODE2"}


def read_image(path):
    _, tracks = qzd_toc.read_header(path)
    out = []
    data = open(path, "rb").read()
    for t in tracks:
        kind, size = IMAGE_KINDS[t["mode"]], t["block_size"]
        gap = data[t["offset"] - t["gap_bytes"]:t["offset"]]
        body = data[t["offset"]:t["offset"] + t["bytes"]]
        pregap = max(0, t["pregap"] - 150) if t["number"] == 1 else t["pregap"]
        out.append((kind, pregap, t["bytes"] // size, digest(gap, kind, size),
                    lambda n, b=body, k=kind, z=size: digest(b[:n * z], k, z)))
    return out


def main(argv):
    path = argv[1]
    if path.lower().endswith(".cue"):
        tracks = read_cue(path)
    elif path.lower().endswith(".qzd"):
        tracks = read_image(path)
    else:
        data = open(path, "rb").read()
        tracks = [("MODE1", 0, len(data) // 2048, "-",
                   lambda n: digest(data[:n * 2048], "MODE1", 2048))]
    limits = [int(n) for n in argv[2:]]
    for i, t in enumerate(tracks):
        kind, pregap, length, gap, body = t
        shared = min(length, limits[i]) if i < len(limits) else length
        print("%s %d %d %s %s" % (kind, pregap, length, gap, body(shared)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
