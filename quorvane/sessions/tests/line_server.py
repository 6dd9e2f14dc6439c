#!/usr/bin/env python3
"""A scripted line server for the session tests.

It listens on HOST:PORT (127.0.0.1 unless --host names another loopback
address; a free port of its own choice when PORT is 0 or not given), takes
one connection (TLS when --cert is
given) and plays a script, one step a line:

  S text    send text and CR LF
  B text    send text as it stands (no CR LF added)
  F limit text
            flood: send text (as it stands) again and again until the peer
            closes or limit bytes have gone out, then close; the number of
            bytes sent goes to FOLDER/flooded
  E text    expect the next line to be text (without its CR LF)
  E*        expect any line
  D         read the lines of a message up to the line "."
  H name    hold: write FOLDER/held-name, then wait until FOLDER/release-name exists
  C         close the connection cleanly
  X         reset the connection
  T         stall: neither read nor write until the peer closes or the process ends
  W         wait until the peer closes
  N user password
            MSN SPA: send a challenge ("+ " and Base64), read the client's
            authenticate message and check its LM response (own DES) and
            names; answer "+OK" when they match, else "-ERR" and fail

text is read with Python's backslash escapes (\\r, \\xb6 ...). Every byte
received is appended to FOLDER/received.bin as it arrives. When the script
ends (or a line does not match) the server writes FOLDER/result ("ok" or
what went wrong) and closes. FOLDER/ready appears once it listens and holds
the port number.
"""
import argparse
import base64
import codecs
import os
import socket
import ssl
import struct
import sys
import time


def des(key7, block):
    """Single DES of one block under a 56-bit key given as 7 bytes."""
    from cryptography.hazmat.primitives.ciphers import Cipher, modes
    try:
        from cryptography.hazmat.decrepit.ciphers import algorithms
    except ImportError:
        from cryptography.hazmat.primitives.ciphers import algorithms
    bits = int.from_bytes(key7, "big")
    key = bytes((((bits >> (49 - 7 * i)) & 0x7F) << 1) for i in range(8))
    # Triple DES with one key three times is single DES.
    encryptor = Cipher(algorithms.TripleDES(key * 3), modes.ECB()).encryptor()
    return encryptor.update(block) + encryptor.finalize()


def lm_response(password, nonce):
    p = password.upper()[:14].ljust(14, b"\0")
    h = des(p[:7], b"KGS!@#$%") + des(p[7:14], b"KGS!@#$%") + b"\0" * 5
    return des(h[:7], nonce) + des(h[7:14], nonce) + des(h[14:21], nonce)


def spa_exchange(peer, user, password):
    nonce = os.urandom(8)
    target = b"SPADOMAIN"
    challenge = (b"NTLMSSP\0" + struct.pack("<IHHIi", 2, len(target), len(target), 48, 0x00008201)
                 + nonce + b"\0" * 16 + target)
    peer.conn.sendall(b"+ " + base64.b64encode(challenge) + b"\r\n")
    line = peer.read_line()
    if line is None:
        return "closed before the authenticate message"
    m = base64.b64decode(line)

    def field(at):
        length, allocated, offset = struct.unpack("<HHI", m[at:at + 8])
        return m[offset:offset + length]

    problems = []
    if m[:8] != b"NTLMSSP\0" or struct.unpack("<I", m[8:12])[0] != 3:
        problems.append("not an authenticate message")
    if field(12) != lm_response(password, nonce):
        problems.append("LM response does not match")
    if field(36) != user or field(44) != user:
        problems.append("user name buffers %r %r" % (field(36), field(44)))
    expected_domain = user.split(b"@", 1)[1] if b"@" in user else target
    if field(28) != expected_domain:
        problems.append("domain %r" % field(28))
    if struct.unpack("<I", m[52:56])[0] != 0x00008201:
        problems.append("flags not copied")
    if problems:
        peer.conn.sendall(b"-ERR logon failure\r\n")
        return "; ".join(problems)
    peer.conn.sendall(b"+OK logged in\r\n")
    return None


class Peer:
    def __init__(self, conn, folder):
        self.conn = conn
        self.folder = folder
        self.buffer = b""
        self.record = open(os.path.join(folder, "received.bin"), "ab")

    def receive(self):
        try:
            data = self.conn.recv(65536)
        except (ConnectionError, ssl.SSLError, OSError):
            data = b""
        if data:
            self.record.write(data)
            self.record.flush()
        return data

    def read_line(self):
        while b"\r\n" not in self.buffer:
            data = self.receive()
            if not data:
                return None
            self.buffer += data
        line, _, self.buffer = self.buffer.partition(b"\r\n")
        return line

    def wait_closed(self):
        while self.receive():
            pass


def parse(script_path):
    steps = []
    with open(script_path, "rb") as f:
        for raw in f.read().split(b"\n"):
            if not raw:
                continue
            op, _, arg = raw.partition(b" ")
            steps.append((op.decode(), codecs.escape_decode(arg)[0]))
    return steps


def write(folder, name, text):
    path = os.path.join(folder, name)
    with open(path + ".tmp", "w") as f:
        f.write(text)
    os.rename(path + ".tmp", path)


def play(peer, steps, folder):
    for number, (op, arg) in enumerate(steps, 1):
        if op == "S":
            peer.conn.sendall(arg + b"\r\n")
        elif op == "B":
            peer.conn.sendall(arg)
        elif op == "F":
            limit, _, text = arg.partition(b" ")
            limit = int(limit)
            chunk = text * max(1, 65536 // max(1, len(text)))
            sent = 0
            try:
                while sent < limit:
                    peer.conn.sendall(chunk)
                    sent += len(chunk)
            except (ConnectionError, ssl.SSLError, OSError):
                pass
            write(folder, "flooded", str(sent))
            return "ok"
        elif op in ("E", "E*"):
            line = peer.read_line()
            if line is None:
                return "step %d: closed while expecting %r" % (number, arg)
            if op == "E" and line != arg:
                return "step %d: expected %r, got %r" % (number, arg, line)
        elif op == "D":
            while True:
                line = peer.read_line()
                if line is None:
                    return "step %d: closed inside the data" % number
                if line == b".":
                    break
        elif op == "H":
            name = arg.decode()
            write(folder, "held-" + name, "")
            while not os.path.exists(os.path.join(folder, "release-" + name)):
                time.sleep(0.01)
        elif op == "C":
            return "ok"
        elif op == "X":
            peer.conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            return "ok"
        elif op == "T":
            write(folder, "stalled", "")
            peer.wait_closed()
            return "ok"
        elif op == "W":
            peer.wait_closed()
        elif op == "N":
            user, _, password = arg.partition(b" ")
            problem = spa_exchange(peer, user, password)
            if problem:
                return "step %d: %s" % (number, problem)
        else:
            return "step %d: unknown step %r" % (number, op)
    return "ok"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--folder", required=True)
    parser.add_argument("--script", required=True)
    parser.add_argument("--cert")
    parser.add_argument("--key")
    args = parser.parse_args()

    steps = parse(args.script)
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind((args.host, args.port))
    listener.listen(1)
    write(args.folder, "ready", str(listener.getsockname()[1]))
    conn, _ = listener.accept()
    conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    result = "ok"
    if args.cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.cert, args.key)
        try:
            conn = context.wrap_socket(conn, server_side=True)
        except (ssl.SSLError, OSError) as e:
            result = "handshake failed: %s" % e
    if result == "ok":
        result = play(Peer(conn, args.folder), steps, args.folder)
    write(args.folder, "result", result)
    conn.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
