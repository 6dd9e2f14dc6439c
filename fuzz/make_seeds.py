#!/usr/bin/env python3
"""Writes the fuzzers' seed files into fuzz/corpus/<fuzzer>/ and their large
reproducers into fuzz/regression/<fuzzer>/.

Run from anywhere; the seeds are small hand-made inputs that reach each
parser's main paths, so a short fuzzing run starts past the first checks.
The reproducers are too slow to be seeds (a fuzzing run would spend its
time on them): `./dev fuzz` runs each once as a single input.
"""
import base64
import pathlib
import shutil
import struct

ROOT = pathlib.Path(__file__).resolve().parent / "corpus"
REGRESSION = pathlib.Path(__file__).resolve().parent / "regression"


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


# --- platform_dns_fuzz: DNS replies as servers send them.
def dns_name(*labels):
    return b"".join(u8(len(l)) + l for l in labels) + b"\0"


def dns_header(qd, an, ns, ar, flags=0x8180):
    return struct.pack(">HHHHHH", 0x1234, flags, qd, an, ns, ar)


def dns_rr(name, rtype, rdata, ttl=300):
    return name + struct.pack(">HHIH", rtype, 1, ttl, len(rdata)) + rdata


def dns_seeds():
    question = dns_name(b"example", b"com") + struct.pack(">HH", 15, 1)
    to_question = b"\xc0\x0c"
    mx = dns_rr(to_question, 15, struct.pack(">H", 10) + dns_name(b"mail")[:-1] + to_question)
    glue = dns_rr(b"\xc0\x2b", 1, bytes([192, 0, 2, 7]))
    ns = dns_rr(b"\xc0\x14", 2, dns_name(b"a", b"gtld") [:-1] + b"\xc0\x14")
    soa = dns_rr(to_question, 6, dns_name(b"ns") + dns_name(b"host", b"master") + struct.pack(">5I", 1, 2, 3, 4, 5))
    return {
        "mx_with_glue": dns_header(1, 1, 0, 1) + question + mx + glue,
        "referral": dns_header(1, 0, 1, 0, flags=0x8000) + question + ns,
        "no_records": dns_header(1, 0, 1, 0) + question + soa,
        "nxdomain": dns_header(1, 0, 0, 0, flags=0x8183) + question,
        "truncated": dns_header(1, 0, 0, 0, flags=0x8380) + question,
        "opaque_txt": dns_header(1, 1, 0, 0) + question + dns_rr(to_question, 16, b"\x03abc"),
        "pointer_loop": dns_header(1, 0, 0, 0) + b"\x01a\xc0\x0c" + struct.pack(">HH", 15, 1),
    }


# --- platform_line_framing_fuzz: the first byte picks the longest line (1-32).
def line_framing_seeds():
    return {
        "lines": b"\x08+OK ready\r\nline two\r\n",
        "pieces": b"\x04abcdefghij\r\nx\r\r\n\n\r\n",
        "exact": b"\x05abcde\r\n",
        "binary": b"\x03\x00\xff\x80\r\n\r",
    }


# --- platform_inifile_fuzz: three length bytes (section, key, value), the
# three texts, then the file.
def ini_seed(section, key, value, file):
    return bytes([len(section), len(key), len(value)]) + section + key + value + file


def inifile_seeds():
    return {
        "replace": ini_seed(b"S", b"k", b"new", b"; c\r\n[S]\r\nk=old\r\nx=1\r\n"),
        "add_key": ini_seed(b"s", b"K2", b" pad ", b"[S]\na=1\n\n[T]\nb='q'\n"),
        "new_section": ini_seed(b"Common", b"V", b"1.0", b"\xef\xbb\xbf[A]\ra=1"),
        "refused": ini_seed(b"S", b"k", b"a\r\nb", b"[S]\nk=1\n"),
        "duplicates": ini_seed(b"CDDrive", b"Drive", b"a,b,c", b"[CDDrive]\nDRIVE=1\ndrive=2\n[cddrive]\ndrive=3\n"),
    }


IMAGE_HEADER = 93774


def image_patch(offset, data):
    return u32(offset) + u8(len(data)) + data


def image_session(index, first, count, kind, start):
    return image_patch(0x04AE + 90 * index,
                       u16(first) + u16(count) + u32(0) + u32(1) + u16(kind) + u32(0) + u32(start))


def image_track(index, mode, block_size, offset, byte_count, pregap, start):
    at = 0x277E + 842 * index
    return (image_patch(at, u16(index + 1) + u16(0) + u16(mode))
            + image_patch(at + 282, u32(block_size) + u32(offset) + u32(byte_count))
            + image_patch(at + 324, u16(pregap)) + image_patch(at + 720, u32(start)))


def image_seed(data_bytes, sessions, tracks, magic=0xCD77CD88):
    """A disc image as the fuzzer reads it: data length, then patches."""
    out = u16(data_bytes // 4) + image_patch(0, u32(magic) + u32(0) + u16(0x0100))
    out += image_patch(0x04AC, u16(len(sessions))) + image_patch(0x277C, u16(len(tracks)))
    for i, s in enumerate(sessions):
        out += image_session(i, *s)
    for i, t in enumerate(tracks):
        out += image_track(i, *t)
    return out


def image_seeds():
    h = IMAGE_HEADER
    return {
        "one_data_track": image_seed(3 * 2048, [(1, 1, 1, 0)], [(1, 2048, h, 3 * 2048, 150, 0)]),
        "track_at_once": image_seed(
            3 * 2352 + 2 * 2048, [(1, 2, 0, 0), (3, 1, 1, 11403)],
            [(0, 2352, h, 2352, 150, 0), (0, 2352, h + 2352, 2 * 2352, 150, 151),
             (3, 2048, h + 3 * 2352, 2 * 2048, 150, 11403)]),
        "overlap": image_seed(2 * 2048, [(1, 2, 1, 0)],
                              [(1, 2048, h, 2 * 2048, 150, 0), (1, 2048, h + 2048, 2048, 0, 2)]),
        "wrong_magic": image_seed(2048, [(1, 1, 1, 0)], [(1, 2048, h, 2048, 150, 0)], 0xCD77CD89),
    }


def session_patch(offset, data):
    """A patch of the session reader's fuzz input: offset from block 16."""
    return u32(offset)[:3] + u8(0) + u8(len(data)) + data


def both32(v):
    return u32(v) + struct.pack(">I", v)


def dir_record(ident, extent, size, flags=0):
    length = 33 + len(ident)
    length += length & 1
    rec = (u8(length) + u8(0) + both32(extent) + both32(size) + bytes([124, 2, 29, 12, 34, 56, 0])
           + u8(flags) + u8(0) + u8(0) + u16(1) + struct.pack(">H", 1) + u8(len(ident)) + ident)
    return rec + b"\0" * (length - len(rec))


def path_record(ident, extent, parent):
    rec = u8(len(ident)) + u8(0) + u32(extent) + u16(parent) + ident
    return rec + b"\0" * (len(ident) & 1)


def descriptor(kind, root_extent, path_bytes, path_l, escapes=b""):
    """The parts of a volume descriptor the reader looks at, as patches."""
    block = (kind - 1) * 2048
    out = session_patch(block, u8(kind) + b"CD001" + u8(1))
    out += session_patch(block + 40, b"FUZZ VOLUME".ljust(32))
    if escapes:
        out += session_patch(block + 88, escapes)
    out += session_patch(block + 132, both32(path_bytes) + u32(path_l))
    out += session_patch(block + 156, dir_record(b"\0", root_extent, 2048, 2))
    return out


def directory(block, own, parent, entries):
    body = dir_record(b"\0", own, 2048, 2) + dir_record(b"\1", parent, 2048, 2)
    for e in entries:
        body += dir_record(*e)
    return session_patch((block - 16) * 2048, body)


def session_reader_seeds():
    ucs2 = lambda t: t.encode("utf-16-be")
    primary_path = path_record(b"\0", 21, 1) + path_record(b"SUB", 22, 1)
    joliet_path = path_record(b"\0", 23, 1) + path_record(ucs2("Sub Folder"), 24, 1)
    common = (descriptor(1, 21, len(primary_path), 19)
              + session_patch(3 * 2048, primary_path)
              + directory(21, 21, 21, [(b"B.TXT;1", 31, 3000), (b"README.TXT;1", 30, 10), (b"SUB", 22, 2048, 2)])
              + directory(22, 22, 21, [(b"INNER.DAT;1", 33, 5)]))
    primary = u16(8) + common + session_patch(2048, u8(255) + b"CD001" + u8(1))
    joliet = (u16(8) + common + descriptor(2, 23, len(joliet_path), 20, b"%/E")
              + session_patch(2 * 2048, u8(255) + b"CD001" + u8(1))
              + session_patch(4 * 2048, joliet_path)
              + directory(23, 23, 23, [(ucs2("readme.txt;1"), 30, 10), (ucs2("b.txt;1"), 31, 3000),
                                       (ucs2("Sub Folder"), 24, 2048, 2)])
              + directory(24, 24, 23, [(ucs2("inner.dat;1"), 33, 5)]))
    return {"primary": primary, "joliet": joliet}


def recorder_seeds():
    """A cue sheet of one audio track, then CD-Text packs in the 6-bit form."""

    def msf(a):
        return bytes([a // 4500, a % 4500 // 75, a % 75])

    def entry(ctl, tno, index, form, address):
        return bytes([ctl, tno, index, form, 0]) + msf(address)

    def crc(data):
        c = 0
        for b in data:
            c ^= b << 8
            for _ in range(8):
                c = ((c << 1) ^ 0x1021) if c & 0x8000 else c << 1
                c &= 0xFFFF
        return c

    def pack(kind, track, seq, text):
        body = bytes([kind, track, seq, 0]) + text.ljust(12, b"\0")
        return body + struct.pack(">H", crc(body) ^ 0xFFFF)

    def six_bit(raw):
        out = bytearray()
        for i in range(0, len(raw), 3):
            a, b, c = raw[i:i + 3]
            out += bytes([a >> 2, ((a & 3) << 4) | (b >> 4), ((b & 15) << 2) | (c >> 6), c & 63])
        return bytes(out)

    sheet = (entry(0x01, 0, 0, 0x01, 0) + entry(0x01, 1, 0, 0, 0) + entry(0x01, 1, 1, 0, 150) +
             entry(0x01, 0xAA, 1, 0x01, 450))
    text = six_bit(pack(0x80, 0, 0, b"Album") + pack(0x80, 1, 1, b"Song"))
    return {
        "sheet_and_text": u8(4) + sheet + text,
        "sheet_off_by_one": u8(4) + sheet[:21] + msf(151) + sheet[24:],
        "text_only": u8(0) + text,
        "bad_crc": u8(4) + sheet + text[:-1] + bytes([text[-1] ^ 1]),
    }


def wire(code, payload=b""):
    return u32(code) + u32(len(payload)) + payload


def mount_record(path, password, drive):
    field = (path.encode("utf-16-le") + b"\0\0").ljust(520, b"\0")
    return (u32(0) + field + password.ljust(101, b"\0") + u32(len(password)) + u32(0)
            + u32(drive) + u32(0))


def volume_wire_seeds():
    other = 0x80000000  # the fuzzer's second handle
    open_f = wire(other | 0x56580001, b"\\\\.\\F:")
    return {
        "version": wire(0x72018, u32(0)),
        "mount_relative": wire(0x72000, mount_record("c.vx", b"pw", 5)),
        "mount_raw": wire(0x72000, mount_record("\\Device\\Harddisk0", b"pw", 3)),
        "mount_missing": wire(0x72000, mount_record("/nonexistent/c.vx", b"pw", 25)),
        "list": wire(0x72004, bytes(3332)),
        "dismount": wire(0x7200C, u32(0) + u32(5)),
        "letters": wire(0x56580010, b"F:\\Device\\vxF") + wire(0x56580011, b"F:")
        + wire(0x56580012),
        "drive": open_f + wire(other | 0x90018) + wire(other | 0x90020) + wire(other | 0x73FE8)
        + wire(other | 0x56580015, b"LABEL") + wire(other | 0x56580014),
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


# --- quillan_node_records_fuzz: the root folder's record, then the custom
# track list. Classes CFileNodeEx and CTrackNode, schema 1.
def file_node(name, short, size, attributes, written=0):
    return (cstr(name) + cstr(short) + cstr(b"") + cstr(b"") + cstr(b"/src/" + name) + u64(size) +
            u32((size + 2047) // 2048) + u32(20) + u32(1) + u16(0) + u8(0) + u8(2) + u32(attributes) +
            u64(7) * 3 + u8(written))


def node_record_seeds():
    root = file_node(b"\\", b"\\", 0, 0x91)
    empty_lists = count(0) + u8(0) + u8(0) + count(0)
    tree = (root + count(2) + new_class(b"CFileNodeEx", 1) + file_node(b"Folder", b"", 0, 0x10) + count(1) +
            class_ref(1) + file_node(b"Long file name.txt", b"LONGFI~1.TXT", 5000, 0x22, 1) + count(0) +
            u8(0) + u8(0) + u8(1) + u8(1) + class_ref(1) + file_node(b"a.txt", b"", 3, 0x20) + count(0) +
            u8(0) + u8(0) + u8(1) + u8(0))
    tracks = (count(2) + new_class(b"CTrackNode", 1) + file_node(b"data.iso", b"", 4096, 0x20) + count(0) +
              u16(1) + u16(2048) + u16(150) + class_ref(5) + file_node(b"disc.bin", b"", 4704, 0x20) +
              count(0) + u16(5) + u16(2352) + u16(150))
    return {"empty": root + empty_lists, "tree_and_tracks": tree + tracks}


# --- Reproducers: inputs whose work once grew with the square of their size,
# at the fuzz runs' input limit, each run once by every fuzz run.
REPRODUCER_LIMIT = 102400


def drive_table(sections):
    return b"".join(b"[D%d]\nKind=x\n" % i for i in range(sections))


def reproducer_seeds():
    run = b"a" * 16000
    return {
        "quorvane_header_fuzz": {
            "long_address_run": b"To: " + b"a" * 100000 + b" b@c.d\r\n\r\n",
            "folded_address_runs": b"To: " + b"\r\n ".join([run] * 6) + b" b@c.d\r\n\r\n",
        },
        "platform_inifile_fuzz": {"many_sections": ini_seed(b"D1", b"Kind", b"y", drive_table(6800))},
        "ferrow_drive_config_fuzz": {"many_sections": drive_table(6800)},
    }


# --- Regression inputs: larger inputs whose work once grew with the square of
# their size (or whose reading recursed once per key level); ./dev fuzz runs
# each once, as a whole, before fuzzing its target.
REGRESSION_LIMIT = 2 * 1024 * 1024


def regression_inputs():
    links = b"".join(b'<a href="http://h%d.example/">link %d</a> ' % (i, i) for i in range(10000))
    personalities = b"".join(b"P%d=<P%d>\n" % (i, i) for i in range(10000))
    sections = b"".join(b"[<P%d>]\nPOPServer=pop%d.example\nLoginName=u\n\n" % (i, i) for i in range(10000))
    return {
        "quorvane_header_fuzz": {
            "many_encoded_words": b"Subject: " + b"=?x?Q?ab?= " * 100000 + b"\r\n\r\n",
            "folded_encoded_words": b"Subject: " + b"\r\n ".join([b"=?x?Q?abcdefghijk?="] * 50000) + b"\r\n\r\n",
        },
        "quorvane_soap_fuzz": {"many_references": b"<a>" + b"&amp;" * 200000 + b"</a>"},
        "quorvane_message_text_fuzz": {
            "many_entities": b"&amp;" * 40000,
            "entity_names_cut_by_entities": b"a&#98;" * 40000,
            "many_escapes": b"%2541" * 40000,
            "many_links": b"<html><body>" + links + b"</body></html>",
            "long_word_before_an_address": b"a" * 300000 + b" x@y.zz\r\n",
        },
        "quorvane_mua_import_fuzz": {
            "deep_key": b"[" + b"k\\\\" * 20000 + b"leaf] 1700000000\n\"a\"=\"x\"\n",
            "many_personalities": b"[Personalities]\n" + personalities + b"\n" + sections,
        },
    }


def main():
    for name, seeds in {
        "platform_archive_fuzz": archive_seeds(),
        "sonwick_audio_list_fuzz": audio_list_seeds(),
        "platform_riff_fuzz": riff_seeds(),
        "quorvane_base64_fuzz": base64_seeds(),
        "quorvane_comma_text_fuzz": comma_text_seeds(),
        "platform_dns_fuzz": dns_seeds(),
        "platform_line_framing_fuzz": line_framing_seeds(),
        "platform_inifile_fuzz": inifile_seeds(),
        "discimage_header_fuzz": image_seeds(),
        "ferrowex_recorder_fuzz": recorder_seeds(),
        "velmorex_volume_wire_fuzz": volume_wire_seeds(),
        "velmorex_header_fuzz": container_header_seeds(),
        "traytools_text_fuzz": tray_text_seeds(),
        "quillan_node_records_fuzz": node_record_seeds(),
        "brislex_session_reader_fuzz": session_reader_seeds(),
    }.items():
        folder = ROOT / name
        shutil.rmtree(folder, ignore_errors=True)
        folder.mkdir(parents=True)
        for seed, data in seeds.items():
            # Wire seeds carry whole driver records (up to 3,332 bytes), session
            # seeds a small file system.
            limit = {"velmorex_volume_wire_fuzz": 4200, "brislex_session_reader_fuzz": 1200}.get(name, 600)
            assert len(data) <= limit, (name, seed, len(data))
            (folder / seed).write_bytes(data)
    for name, seeds in reproducer_seeds().items():
        folder = REGRESSION / name
        folder.mkdir(parents=True, exist_ok=True)
        for seed, data in seeds.items():
            assert len(data) <= REPRODUCER_LIMIT, (name, seed, len(data))
            (folder / seed).write_bytes(data)
    for name, inputs in regression_inputs().items():
        folder = REGRESSION / name
        folder.mkdir(parents=True, exist_ok=True)
        for file, data in inputs.items():
            assert len(data) <= REGRESSION_LIMIT, (name, file, len(data))
            (folder / file).write_bytes(data)


if __name__ == "__main__":
    main()
