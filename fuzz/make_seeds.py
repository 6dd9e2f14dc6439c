#!/usr/bin/env python3
"""Writes the fuzzers' seed files into fuzz/corpus/<fuzzer>/.

Run from anywhere; the seeds are small hand-made inputs that reach each
parser's main paths, so a short fuzzing run starts past the first checks.
"""
import base64
import pathlib
import shutil
import struct

ROOT = pathlib.Path(__file__).resolve().parent / "corpus"


def u8(v):
    return struct.pack("<B", v)


def u16(v):
    return struct.pack("<H", v)


def u32(v):
    return struct.pack("<I", v)


def i32(v):
    return struct.pack("<i", v)


def u64(v):
    return struct.pack("<Q", v)


def cstr(b):
    """A counted archive string."""
    if len(b) < 0xFF:
        return u8(len(b)) + b
    return b"\xff" + u16(len(b)) + b


def new_class(name, schema):
    return u16(0xFFFF) + u16(schema) + u16(len(name)) + name


def class_ref(index):
    return u16(0x8000 | index)


def obj_ref(index):
    return u16(index)


NULL = u16(0)


# --- platform_archive_fuzz: lists of CNode (schema 2) with CLeaf (schema 1).
# Indices: 0 null; each new class and each new object takes the next one.
def count(n):
    return u16(n) if n < 0xFFFF else u16(0xFFFF) + u32(n)


def node_body(name, n, value, big, link, leaf, children):
    return cstr(name) + count(n) + i32(value) + u64(big) + link + leaf + children


def archive_seeds():
    leaf = new_class(b"CLeaf", 1) + u16(7) + b"xyz"
    # One node: CNode=1, node=2, CLeaf=3, leaf=4.
    one = u16(1) + new_class(b"CNode", 2) + node_body(b"a", 3, -1, 1 << 40, NULL, leaf, u16(0))
    # A second node by class reference, linking the first, its leaf by
    # class reference too (node=5, leaf=6).
    two = (u16(2) + new_class(b"CNode", 2) + node_body(b"a", 3, -1, 1 << 40, NULL, leaf, u16(0))
           + class_ref(1) + node_body(b"b", 0x10000, 5, 0, obj_ref(2),
                                      class_ref(3) + u16(1) + b"pqr", u16(0)))
    # A node whose child links back to its parent while the parent loads
    # (parent=2, child=3), and a null element.
    child = class_ref(1) + node_body(b"c", 0, 0, 0, obj_ref(2), NULL, u16(0))
    nested = (u16(2) + new_class(b"CNode", 2)
              + node_body(b"p" * 300, 1, 0, 0, obj_ref(2), NULL, u16(1) + child) + NULL)
    return {"empty": u16(0), "one_node": one, "two_nodes": two, "nested": nested}


# --- sonwick_audio_list_fuzz: the audio track list record.
def audio_node(num, kind, name, source, texts, sectors):
    b = u16(num) + u8(kind) + cstr(name) + cstr(source) + u32(0x20)
    b += u32(1) + u32(2) + u32(3) + u32(4) + u32(5) + u32(6)
    b += u32(0) + u32(sectors * 2352) + cstr(b"") + u32(0xCAFEBABE) + u8(kind)
    b += u32(150) + u8(0) + u8(sectors // 4500) + u8(sectors % 4500 // 75) + u8(sectors % 75)
    b += u32(0) + u32(sectors) + u16(150) + u32(0)
    b += bytes(16) + bytes(16) + bytes(32)
    for t in texts:
        b += cstr(t)
    return b + u32(0) + u32(0)


def audio_list_seeds():
    cls = new_class(b"CAudioNode", 2)
    wave = audio_node(1, 2, b"song.wav", b"/music/song.wav", [b"Song", b"", b"Band", b"", b""], 4500)
    track = audio_node(2, 6, b"Track 02", b"", [b"", b"", b"", b"", b""], 300)
    return {
        "empty": u16(0),
        "one_wave": u16(1) + cls + wave,
        "two_and_null": u16(3) + cls + wave + class_ref(1) + track + NULL,
    }


# --- platform_riff_fuzz: RIFF forms.
def riff(form, chunks, declared=None):
    body = form
    for cid, data in chunks:
        body += cid + u32(len(data)) + data + (b"\0" if len(data) & 1 else b"")
    return b"RIFF" + u32(declared if declared is not None else len(body)) + body


def riff_seeds():
    fmt = u16(1) + u16(2) + u32(44100) + u32(176400) + u16(4) + u16(16)
    cda = u16(1) + u16(2) + u32(0x1234) + u32(300) + u32(4500) + bytes([0, 4, 0, 0, 0, 0, 1, 0])
    wave = riff(b"WAVE", [(b"fmt ", fmt), (b"data", bytes(8))])
    return {
        "wave": wave,
        "cdda": riff(b"CDDA", [(b"fmt ", cda)]),
        "odd_chunks": riff(b"WAVE", [(b"LIST", b"abc"), (b"fmt ", fmt), (b"data", b"\1\2\3")]),
        "cut_data": wave[:-4],
        "not_riff": b"RIFX" + wave[4:],
    }


# --- quorvane_base64_fuzz: texts; two scrambled forms (new and old header).
def base64_seeds():
    return {
        "empty": b"",
        "three": base64.b64encode(b"abc"),
        "pad_one": base64.b64encode(b"ab"),
        "pad_two": base64.b64encode(b"a"),
        "scrambled_new": base64.b64encode(b"QRSTsecret"),
        "scrambled_old": base64.b64encode(b"\x05\x06\x07\x08secret"),
        "odd_length": b"QUJDRA=",
    }


# --- quorvane_comma_text_fuzz.
def comma_text_seeds():
    return {
        "plain": b"a,b,c",
        "quoted": b'"x y","q""uote",plain ,',
        "blanks_and_empty": b' , ,"",z',
        "one_empty": b'""',
        "unclosed": b'a,"open',
        "nul_ends": b"a,b\0c",
    }


# --- velmorex_header_fuzz: 512-byte container headers, big-endian.
def be16(v):
    return struct.pack(">H", v)


def be32(v):
    return struct.pack(">I", v)


def container_header(name, cipher, iterations=1000, packet_length=None):
    volume = be16(1) + be16(len(name) + 12 if packet_length is None else packet_length)
    volume += be16(0) + be16(len(name)) + name + be32(1700000000) * 2
    key = be16(2) + be16(316) + be16(cipher) + be16(iterations)
    key += bytes(range(20)) + bytes((i * 7) & 0xFF for i in range(288)) + be16(0xBEEF) + be16(1)
    data = b"VX  " + volume + key
    return data + bytes(512 - len(data))


def container_header_seeds():
    return {
        "blowfish": container_header(b"DATA", 38),
        "cast_long_name": container_header(b"ELEVENCHARS", 40),
        "des_no_name": container_header(b"", 39),
        "triple_des": container_header(b"Backup", 36, iterations=1),
        "bad_length": container_header(b"DATA", 38, packet_length=15),
    }


# --- traytools_text_fuzz: stored texts, numbers and message templates.
def tray_text_seeds():
    return {
        "number": b"42 Minuten",
        "negative": b"-2147483648",
        "template": b"Adresse %1 gilt bis %2 (%10%%)",
        "scrambled": b"Xq3#kL9!",
    }


def main():
    for name, seeds in {
        "platform_archive_fuzz": archive_seeds(),
        "sonwick_audio_list_fuzz": audio_list_seeds(),
        "platform_riff_fuzz": riff_seeds(),
        "quorvane_base64_fuzz": base64_seeds(),
        "quorvane_comma_text_fuzz": comma_text_seeds(),
        "velmorex_header_fuzz": container_header_seeds(),
        "traytools_text_fuzz": tray_text_seeds(),
    }.items():
        folder = ROOT / name
        shutil.rmtree(folder, ignore_errors=True)
        folder.mkdir(parents=True)
        for seed, data in seeds.items():
            assert len(data) <= 600, (name, seed, len(data))
            (folder / seed).write_bytes(data)


if __name__ == "__main__":
    main()
