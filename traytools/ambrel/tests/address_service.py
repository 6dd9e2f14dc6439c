#!/usr/bin/env python3
"""A stand-in for the address service Ambrel talks to, for tests on loopback.

Requests are GET "/?<request marker>&<command>&<value>&...": the values are
positional, percent-encoded Windows-1252. Replies are Windows-1252 text:
"<response marker>:<result code>[:<field>...]".

Commands and their values, in order:
  auth   main, password                 -> code:ok:level:free:active:version CR LF news
  reqpw  main                           -> code (an unknown main address gets an account)
  list   main, password, main           -> code:count:"address;dd.mm.yy" lines joined by LF
  add    main, password, local, domain, main[, dd.mm.yy]
  date   main, password, local, domain, main[, dd.mm.yy]   (no date clears it)
  del    main, password, local, domain, main
  hearen main, password, main, new main

Control requests (for the tests, never from the client):
  /_control/hold      the next service request waits for /_control/release
  /_control/release
  /_control/raw?TEXT  the next service request is answered with TEXT (percent-decoded)
  /_control/requests  one line per service request so far: the command and its
                      decoded values, then "via=" and the request's Via header,
                      tab-separated, UTF-8
"""
import argparse
import os
import re
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import unquote_to_bytes, urlsplit

LOCAL_PART = re.compile(r"^[a-z0-9._-]+$")
MAIL = re.compile(r"^[A-Za-z0-9._-]+@[A-Za-z0-9.-]+\.[A-Za-z]+$")
DATE = re.compile(r"^\d\d\.\d\d\.\d\d$")


class Service:
    def __init__(self, args):
        self.request_marker = args.request_marker
        self.response_marker = args.response_marker
        self.domains = args.domains.split(",")
        self.version = args.version
        self.news = args.news
        self.fresh_seconds = args.fresh_seconds
        self.accounts = {}
        for entry in args.account:
            main, password, level, free = (entry.split(":") + ["10"])[:4]
            self.accounts[main.lower()] = {"password": password, "level": int(level),
                                           "free": int(free), "addresses": {}}
        for entry in args.old_address:
            main, address, expiry = (entry.split(":") + [""])[:3]
            self.accounts[main.lower()]["addresses"][address] = {"expiry": expiry,
                                                                 "created": float("-inf")}
        self.lock = threading.Lock()
        self.log = []
        self.hold = None  # armed for the next service request
        self.waiting = None  # what a held request waits for
        self.raw = None

    def reply(self, code, *fields):
        return ":".join([self.response_marker, str(code)] + [str(f) for f in fields])

    def account(self, main, password):
        acc = self.accounts.get(main.lower())
        if acc is None:
            return None, 190
        if acc["password"] != password:
            return None, 191
        return acc, 0

    def handle(self, values):
        if not values:
            return self.reply(999)
        command, v = values[0], values[1:] + [""] * 8
        if command == "reqpw":
            if not MAIL.match(v[0]):
                return self.reply(102)
            if v[0].lower() not in self.accounts:
                self.accounts[v[0].lower()] = {"password": "neu", "level": 0, "free": 5,
                                               "addresses": {}}
            return self.reply(0)
        acc, code = self.account(v[0], v[1])
        if acc is None:
            return self.reply(code)
        if command == "auth":
            return self.reply(0, "ok", acc["level"], acc["free"], len(acc["addresses"]),
                              self.version + "\r\n" + self.news)
        if command == "list":
            lines = [a + ";" + e["expiry"] for a, e in sorted(acc["addresses"].items())]
            return self.reply(0, len(lines), "\n".join(lines))
        if command in ("add", "date", "del"):
            local, domain, expiry = v[2], v[3], v[5]
            address = local + "@" + domain
            if expiry and not DATE.match(expiry):
                return self.reply(104)
            if command == "add":
                if domain not in self.domains:
                    return self.reply(103)
                if not LOCAL_PART.match(local):
                    return self.reply(104)
                if address in acc["addresses"]:
                    return self.reply(105)
                if acc["free"] <= 0:
                    return self.reply(101)
                acc["free"] -= 1
                acc["addresses"][address] = {"expiry": expiry, "created": time.monotonic()}
                return self.reply(0)
            entry = acc["addresses"].get(address)
            if entry is None:
                return self.reply(199)
            if command == "date":
                entry["expiry"] = expiry
                return self.reply(0)
            if time.monotonic() - entry["created"] < self.fresh_seconds:
                return self.reply(108)  # created moments ago
            del acc["addresses"][address]
            acc["free"] += 1
            return self.reply(0)
        if command == "hearen":
            new_main = v[3]
            if acc["level"] == 0:
                return self.reply(700)
            if not MAIL.match(new_main):
                return self.reply(702)
            if new_main.split("@")[1].lower() in self.domains:
                return self.reply(713)
            if new_main.lower() in self.accounts:
                return self.reply(777)
            self.accounts[new_main.lower()] = self.accounts.pop(v[0].lower())
            return self.reply(0)
        return self.reply(999)


def decode(value):
    return unquote_to_bytes(value).decode("cp1252", errors="replace")


def make_handler(service):
    class Handler(BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.0"

        def log_message(self, fmt, *args):
            sys.stderr.write("address_service: " + (fmt % args) + "\n")

        def answer(self, body, status=200):
            data = body.encode("cp1252", errors="replace")
            self.send_response(status)
            self.send_header("Content-Type", "text/plain; charset=windows-1252")
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data)

        def control(self, path, query):
            with service.lock:
                if path == "/_control/hold":
                    service.hold = threading.Event()
                elif path == "/_control/release":
                    for event in (service.hold, service.waiting):
                        if event:
                            event.set()
                    service.hold = service.waiting = None
                elif path == "/_control/raw":
                    service.raw = decode(query)
                elif path == "/_control/requests":
                    return self.answer_utf8("".join(line + "\n" for line in service.log))
                else:
                    return self.answer("unknown control", 404)
            self.answer("ok")

        def answer_utf8(self, text):
            data = text.encode("utf-8")
            self.send_response(200)
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data)

        def do_GET(self):
            url = urlsplit(self.path)
            if url.path.startswith("/_control/"):
                return self.control(url.path, url.query)
            parts = url.query.split("&") if url.query else []
            with service.lock:
                hold, service.hold = service.hold, None
                if hold is not None:
                    service.waiting = hold
                raw, service.raw = service.raw, None
                values = [decode(p) for p in parts[1:]]
                service.log.append("\t".join(values + ["via=" + (self.headers.get("Via") or "")]))
            if hold is not None:
                hold.wait(60)
            if raw is not None:
                return self.answer(raw)
            if url.path != "/" or not parts or parts[0] != service.request_marker:
                return self.answer(service.reply(999))
            with service.lock:
                body = service.handle(values)
            self.answer(body)

    return Handler


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--port", type=int, default=0, help="0: a free port of its own choice")
    p.add_argument("--ready", help="a file written with the port once it listens")
    p.add_argument("--request-marker", required=True)
    p.add_argument("--response-marker", required=True)
    p.add_argument("--domains", required=True, help="the two address domains, comma-separated")
    p.add_argument("--version", default="1.0", help="the latest program version")
    p.add_argument("--news", default="")
    p.add_argument("--fresh-seconds", type=float, default=60,
                   help="an address this young refuses deletion")
    p.add_argument("--account", action="append", default=[],
                   help="main:password:level[:free addresses]")
    p.add_argument("--old-address", action="append", default=[],
                   help="main:address[:dd.mm.yy], an address created long ago")
    args = p.parse_args()
    server = ThreadingHTTPServer(("127.0.0.1", args.port), make_handler(Service(args)))
    server.daemon_threads = True
    port = server.server_address[1]
    sys.stderr.write("address_service: listening on %d\n" % port)
    sys.stderr.flush()
    if args.ready:
        with open(args.ready + ".tmp", "w") as f:
            f.write(str(port))
        os.rename(args.ready + ".tmp", args.ready)
    server.serve_forever()


if __name__ == "__main__":
    main()
