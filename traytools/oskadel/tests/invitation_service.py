#!/usr/bin/python3
"""A loopback stand-in for the mail-notification service of the invitations.

usage: invitation_service.py KEY PORT_FILE RECORD_FILE REPLY_FILE

A GET of "/" carries five fields joined by "&", without names: sender,
password, recipients, message and installation identifier, each written as
two hexadecimal digits per Windows-1252 byte XOR KEY (a decimal number).
Each request's decoded fields are appended to RECORD_FILE as one JSON list
per line (a malformed query is recorded as {"error": ...} and answered
400). The reply body is the text of REPLY_FILE, "OK" while it is missing.
The port chosen by the system is written to PORT_FILE once it listens.
"""
import json
import os
import sys
from http.server import BaseHTTPRequestHandler, HTTPServer
from urllib.parse import urlsplit


def decode(field, key):
    raw = bytes.fromhex(field)
    return bytes(b ^ key for b in raw).decode("cp1252")


def main():
    key = int(sys.argv[1])
    port_file, record_file, reply_file = sys.argv[2:5]

    class Handler(BaseHTTPRequestHandler):
        def log_message(self, *args):
            pass

        def record(self, entry):
            with open(record_file, "a", encoding="utf-8") as f:
                f.write(json.dumps(entry) + "\n")

        def do_GET(self):
            parts = urlsplit(self.path)
            fields = parts.query.split("&")
            try:
                if parts.path != "/" or len(fields) != 5:
                    raise ValueError("expected five fields at /")
                if any(c not in "0123456789abcdef" for c in parts.query.replace("&", "")):
                    raise ValueError("not lower-case hex")
                decoded = [decode(f, key) for f in fields]
            except ValueError as e:
                self.record({"error": str(e), "path": self.path})
                self.send_response(400)
                self.end_headers()
                return
            self.record(decoded)
            reply = "OK"
            if os.path.exists(reply_file):
                with open(reply_file, encoding="utf-8") as f:
                    reply = f.read()
            body = reply.encode("cp1252")
            self.send_response(200)
            self.send_header("Content-Type", "text/plain")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

    server = HTTPServer(("127.0.0.1", 0), Handler)
    tmp = port_file + ".tmp"
    with open(tmp, "w") as f:
        f.write(str(server.server_address[1]))
    os.rename(tmp, port_file)
    server.serve_forever(poll_interval=0.2)


if __name__ == "__main__":
    main()
