#!/usr/bin/env python3
"""Reads the header of a disc image file (.qzd) and describes its tracks for
outside tools, straight from the format's tables (no code of the writer).

  qzd_toc.py toc IMAGE TOCFILE [--session N]
      writes a cdrdao TOC file whose tracks point into IMAGE at their byte
      offsets, so that cdrdao reads the very bytes the image holds.
  qzd_toc.py cut IMAGE TRACK OUTFILE [--pregap]
      writes the stored bytes of one track (with --pregap: of its stored
      pre-gap) to OUTFILE.

Header (little-endian): magic 0xCD77CD88 at 0, version at 8, session count
at 0x4AC, 99 session entries of 90 bytes at 0x4AE, track count at 0x277C,
99 track records of 842 bytes at 0x277E; 93,774 bytes in all. A record's
pre-gap bytes (at 294, 0 when none are stored) lie right before its track's
first block.
"""
import struct
import sys

HEADER_SIZE = 93774
MAGIC = 0xCD77CD88
SESSION_COUNT_AT, SESSIONS_AT, SESSION_SIZE = 0x04AC, 0x04AE, 90
TRACK_COUNT_AT, TRACKS_AT, TRACK_SIZE = 0x277C, 0x277E, 842
FRAMES_PER_SECOND = 75


class ImageError(Exception):
    pass


def word(buf, at):
    return struct.unpack_from("<H", buf, at)[0]


def dword(buf, at):
    return struct.unpack_from("<I", buf, at)[0]


def read_header(path):
    with open(path, "rb") as f:
        head = f.read(HEADER_SIZE)
        f.seek(0, 2)
        file_size = f.tell()
    if len(head) < HEADER_SIZE:
        raise ImageError("shorter than a header")
    if dword(head, 0) != MAGIC:
        raise ImageError("wrong magic %#010x" % dword(head, 0))
    sessions, tracks = [], []
    for i in range(word(head, SESSION_COUNT_AT)):
        at = SESSIONS_AT + SESSION_SIZE * i
        sessions.append({
            "first": word(head, at), "count": word(head, at + 2),
            "kind": word(head, at + 12), "start": dword(head, at + 18)})
    for i in range(word(head, TRACK_COUNT_AT)):
        at = TRACKS_AT + TRACK_SIZE * i
        isrc = head[at + 302:at + 318].split(b"\0", 1)[0].decode("ascii")
        t = {"number": word(head, at), "mode": word(head, at + 4),
             "block_size": dword(head, at + 282), "offset": dword(head, at + 286),
             "bytes": dword(head, at + 290), "gap_bytes": dword(head, at + 294),
             "isrc": isrc,
             "pregap": word(head, at + 324), "start": dword(head, at + 720)}
        if t["number"] != i + 1:
            raise ImageError("record %d holds track %d" % (i + 1, t["number"]))
        if (t["offset"] - t["gap_bytes"] < HEADER_SIZE or t["offset"] + t["bytes"] > file_size
                or t["gap_bytes"] % t["block_size"]):
            raise ImageError("track %d lies outside the file" % t["number"])
        tracks.append(t)
    return sessions, tracks


def msf(blocks):
    return "%02d:%02d:%02d" % (blocks // (60 * FRAMES_PER_SECOND),
                               blocks // FRAMES_PER_SECOND % 60, blocks % FRAMES_PER_SECOND)


# cdrdao's track modes by the image's mode and block size.
DATA_MODES = {
    (1, 2048): "MODE1", (1, 2352): "MODE1_RAW",
    (3, 2048): "MODE2_FORM1", (4, 2324): "MODE2_FORM2",
    (3, 2336): "MODE2_FORM_MIX", (4, 2336): "MODE2_FORM_MIX", (5, 2336): "MODE2_FORM_MIX",
    (3, 2352): "MODE2_RAW", (4, 2352): "MODE2_RAW", (5, 2352): "MODE2_RAW",
}
DISC_KINDS = {0: "CD_DA", 1: "CD_ROM", 2: "CD_ROM_XA", 3: "CD_I"}
AUDIO_BLOCK = 2352
SAMPLE_BYTES = 4  # 16-bit stereo


def toc_text(image, session_number=1):
    sessions, tracks = read_header(image)
    if not 1 <= session_number <= len(sessions):
        raise ImageError("no session %d" % session_number)
    s = sessions[session_number - 1]
    lines = [DISC_KINDS.get(s["kind"], "CD_ROM"), ""]
    for t in tracks[s["first"] - 1:s["first"] - 1 + s["count"]]:
        blocks = t["bytes"] // t["block_size"]
        # The first track's usual 2-second pre-gap is implied by the format.
        pregap = t["pregap"] - 150 if t["number"] == 1 else t["pregap"]
        # A pre-gap stored with its content is read from the image (START
        # marks where the track itself begins); any other is silence.
        stored = t["gap_bytes"] // t["block_size"]
        held = pregap if 0 < pregap <= stored else 0
        offset, blocks = t["offset"] - held * t["block_size"], blocks + held
        if held:
            pregap = 0
        if t["mode"] == 0:
            if t["block_size"] != AUDIO_BLOCK:
                raise ImageError("audio track %d of %d-byte blocks" % (t["number"], t["block_size"]))
            lines.append("TRACK AUDIO")
            if t["isrc"]:
                lines.append('ISRC "%s"' % t["isrc"])
            if pregap > 0:
                lines.append("PREGAP %s" % msf(pregap))
            # Blocks as the drive delivers them: little-endian samples.
            lines.append('AUDIOFILE "%s" SWAP #%d 0 %d' % (
                image, offset, blocks * AUDIO_BLOCK // SAMPLE_BYTES))
        else:
            mode = DATA_MODES.get((t["mode"], t["block_size"]))
            if mode is None:
                raise ImageError("track %d: mode %d with %d-byte blocks" % (
                    t["number"], t["mode"], t["block_size"]))
            lines.append("TRACK %s" % mode)
            if pregap > 0:
                lines.append("PREGAP %s" % msf(pregap))
            lines.append('DATAFILE "%s" #%d %d' % (image, offset, blocks * t["block_size"]))
        if held:
            lines.append("START %s" % msf(held))
        lines.append("")
    return "\n".join(lines)


def cut(image, number, out, pregap=False):
    _, tracks = read_header(image)
    if not 1 <= number <= len(tracks):
        raise ImageError("no track %d" % number)
    t = tracks[number - 1]
    with open(image, "rb") as f, open(out, "wb") as o:
        f.seek(t["offset"] - t["gap_bytes"] if pregap else t["offset"])
        o.write(f.read(t["gap_bytes"] if pregap else t["bytes"]))


def main(argv):
    try:
        if len(argv) >= 4 and argv[1] == "toc":
            session = int(argv[5]) if len(argv) == 6 and argv[4] == "--session" else 1
            with open(argv[3], "w") as f:
                f.write(toc_text(argv[2], session))
        elif len(argv) in (5, 6) and argv[1] == "cut":
            cut(argv[2], int(argv[3]), argv[4], argv[5:] == ["--pregap"])
        else:
            print(__doc__, file=sys.stderr)
            return 2
    except ImageError as e:
        print("qzd_toc: %s" % e, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
