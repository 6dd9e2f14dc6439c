#!/usr/bin/env python3
"""A stand-in for an HTTPMail (web-mail over WebDAV-style HTTP) service, for
tests on loopback. It shares no code with the client.

The logon is a PROPFIND on --base answered with a digest challenge (MD5,
qop "auth"); the answer is checked with hashlib and, when right, the folder
list comes back with the cookies MSPAuth and MSPProf. Every later request
(PROPFIND on the inbox, GET of a message, MOVE) needs the MSPAuth cookie.

What it serves is read from config.json in its folder at every request, so
a test changes it while the server runs:
  messages   [{"id", "text", "read", "size"(optional)}] in the inbox
  folders    {"name": "url"} instead of inbox and deleteditems
  status     {"login"|"list"|"get"|"move": code} answered instead
  redirects  {"path": "Location"} answered with 302 to a PROPFIND there
  hold       ["get"]: GETs wait until the file "release" exists
  listing    a raw listing body instead of the one made from the messages
  length     {"get": n}: the Content-Length sent with a GET's answer
Each request is written to requests.log as one JSON line: method, path,
request line, headers, body, and whether its logon and cookie were right.
"""
import argparse
import hashlib
import http.server
import json
import os
import re
import time

args = None
DAV_LISTING_BODY = ('<?xml version="1.0"?><D:propfind xmlns:D="DAV:" '
                    'xmlns:hm="urn:schemas:httpmail:" xmlns:m="urn:schemas:mailheader:">'
                    '<D:prop><D:isfolder/><hm:read/><D:getcontentlength/></D:prop></D:propfind>')
NONCE = "5ccc069c403ebaf9f0171e9517f40e41"
TOKEN = "t0k3n"
REASONS = {200: "OK", 201: "Created", 207: "Multi-Status", 302: "Found", 304: "Not Modified",
           400: "Bad Request", 401: "Unauthorized", 403: "Forbidden", 404: "Not Found",
           500: "Internal Server Error", 503: "Service Unavailable"}


def md5(text):
    return hashlib.md5(text.encode("latin-1")).hexdigest()


def config():
    try:
        with open(os.path.join(args.dir, "config.json")) as f:
            return json.load(f)
    except FileNotFoundError:
        return {}


def parse_digest(value):
    if not value.startswith("Digest "):
        return None
    return {k: a if a else b for k, a, b in re.findall(r'(\w+)=(?:"([^"]*)"|([^\s,]+))', value[7:])}


def escape(text):
    return text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *a):
        pass

    def base_url(self):
        return "http://127.0.0.1:%d" % args.port

    def record(self, body, logon, cookie, status):
        entry = {"method": self.command, "path": self.path, "line": self.requestline,
                 "headers": [[k, v] for k, v in self.headers.items()],
                 "body": body.decode("latin-1"), "logon": logon, "cookie": cookie,
                 "status": status}
        with open(os.path.join(args.dir, "requests.log"), "a") as f:
            f.write(json.dumps(entry) + "\n")

    def answer(self, status, body=b"", headers=(), length=None):
        self.send_response(status, REASONS.get(status, "Status"))
        for k, v in headers:
            self.send_header(k, v)
        self.send_header("Content-Length", str(len(body) if length is None else length))
        self.end_headers()
        self.wfile.write(body)
        self.close_connection = True

    def has_cookie(self):
        return ("MSPAuth=" + TOKEN) in [c.strip() for c in self.headers.get("Cookie", "").split(";")]

    def logon_ok(self):
        fields = parse_digest(self.headers.get("Authorization", ""))
        if not fields or fields.get("username") != args.user or fields.get("nonce") != NONCE:
            return False
        if fields.get("algorithm", "MD5") != "MD5" or fields.get("qop") != "auth":
            return False
        ha1 = md5("%s:%s:%s" % (args.user, args.realm, args.password))
        ha2 = md5("PROPFIND:%s" % fields.get("uri", ""))
        want = md5("%s:%s:%s:%s:auth:%s" % (ha1, NONCE, fields.get("nc"), fields.get("cnonce"), ha2))
        return fields.get("response") == want and fields.get("uri") == self.path.split("?")[0]

    def read_body(self):
        return self.rfile.read(int(self.headers.get("Content-Length", "0") or 0))

    def do_PROPFIND(self):
        body = self.read_body()
        cfg = config()
        logon, cookie = self.logon_ok(), self.has_cookie()
        path = self.path
        if path in cfg.get("redirects", {}):
            self.record(body, logon, cookie, 302)
            return self.answer(302, headers=[("Location", cfg["redirects"][path])])
        if path.split("?")[0] == args.base:
            # A status asked for comes before the challenge.
            status = cfg.get("status", {}).get("login", 207)
            if status == 207 and not logon:
                status = 401
            self.record(body, logon, cookie, status)
            if status == 401:
                return self.answer(401, headers=[(
                    "WWW-Authenticate", 'Digest realm="%s", nonce="%s", qop="auth", opaque="op,aque"'
                    % (args.realm, NONCE))])
            if status != 207:
                return self.answer(status)
            folders = cfg.get("folders", {"inbox": self.base_url() + "/folders/inbox/",
                                          "deleteditems": self.base_url() + "/folders/trash/"})
            props = "".join("<hm:%s>%s</hm:%s>" % (k, escape(v), k) for k, v in folders.items())
            xml = ('<?xml version="1.0" encoding="Windows-1252"?><D:multistatus xmlns:D="DAV:" '
                   'xmlns:hm="urn:schemas:httpmail:"><D:response><D:href>%s</D:href><D:propstat>'
                   '<D:prop>%s</D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat>'
                   '</D:response></D:multistatus>' % (escape(self.base_url() + args.base), props))
            return self.answer(207, xml.encode("latin-1"), [
                ("Set-Cookie", "MSPAuth=%s; path=/; domain=127.0.0.1" % TOKEN),
                ("Set-Cookie", "MSPProf=p1; path=/"), ("Set-Cookie", "Lonely")])
        if path == "/folders/inbox/":
            ok = cookie and body.decode("latin-1") == DAV_LISTING_BODY
            status = cfg.get("status", {}).get("list", 207) if ok else 400
            self.record(body, logon, cookie, status)
            if status != 207:
                return self.answer(status)
            xml = cfg.get("listing")
            if xml is None:
                entries = "".join(
                    '<D:response><D:href>%s</D:href><D:propstat><D:prop><D:isfolder>0</D:isfolder>'
                    '<hm:read>%d</hm:read><D:getcontentlength>%d</D:getcontentlength></D:prop>'
                    '</D:propstat></D:response>'
                    % (escape(self.base_url() + "/folders/inbox/" + m["id"]), m.get("read", 0),
                       m.get("size", len(m["text"].encode("latin-1"))))
                    for m in cfg.get("messages", []))
                xml = ('<?xml version="1.0"?><D:multistatus xmlns:D="DAV:" '
                       'xmlns:hm="urn:schemas:httpmail:">%s</D:multistatus>' % entries)
            # The profile cookie changes: the client keeps the newer value.
            return self.answer(207, xml.encode("latin-1"),
                               [("Set-Cookie", "MSPProf=p2; expires=Thu, 01 Jan 2037 00:00:00 GMT")])
        self.record(body, logon, cookie, 404)
        self.answer(404)

    def message(self, cfg):
        m = re.fullmatch(r"/folders/inbox/([^/]+)", self.path)
        if not m:
            return None
        for msg in cfg.get("messages", []):
            if msg["id"] == m.group(1):
                return msg
        return None

    def do_GET(self):
        cfg = config()
        cookie = self.has_cookie()
        if "get" in cfg.get("hold", []):
            release = os.path.join(args.dir, "release")
            while not os.path.exists(release):
                time.sleep(0.02)
        msg = self.message(cfg)
        status = 200 if cookie and msg else (403 if not cookie else 404)
        status = cfg.get("status", {}).get("get", status)
        self.record(b"", False, cookie, status)
        if status != 200:
            return self.answer(status)
        text = msg["text"].encode("latin-1")
        self.answer(200, text, [("Content-Type", "message/rfc822")],
                    cfg.get("length", {}).get("get"))

    def do_MOVE(self):
        cfg = config()
        cookie = self.has_cookie()
        msg = self.message(cfg)
        status = 201 if cookie and msg else (403 if not cookie else 404)
        status = cfg.get("status", {}).get("move", status)
        self.record(b"", False, cookie, status)
        if status == 201:
            cfg["messages"] = [m for m in cfg["messages"] if m is not msg]
            cfg.setdefault("moved", []).append(msg["id"])
            with open(os.path.join(args.dir, "config.json.tmp"), "w") as f:
                json.dump(cfg, f)
            os.replace(os.path.join(args.dir, "config.json.tmp"),
                       os.path.join(args.dir, "config.json"))
        self.answer(status)


def main():
    global args
    p = argparse.ArgumentParser()
    p.add_argument("--port", type=int, required=True)
    p.add_argument("--dir", required=True)
    p.add_argument("--user", required=True)
    p.add_argument("--password", required=True)
    p.add_argument("--realm", default="hotmail")
    p.add_argument("--base", default="/svcs/httpmail.asp")
    args = p.parse_args()
    http.server.ThreadingHTTPServer(("127.0.0.1", args.port), Handler).serve_forever()


main()
