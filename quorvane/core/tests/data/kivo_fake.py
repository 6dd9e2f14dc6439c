#!/usr/bin/env python3
"""A stand-in for the Kivo SOAP service, for tests on loopback.

It protects every path with HTTP digest authentication (MD5, qop "auth"),
answers Content#contentCheck (a message is known when its "digest" field is
one of --known), records what Upload#uploadContent receives, and answers
Time#getTime. Each request is written to --log as one line:
"<path> <status> <auth|noauth>", followed by " via" when the request came
through a proxy (it carries a Via header).

With --strict-nc a nonce count is taken once: a request whose nc is not
above the highest one taken under its nonce is refused (401, a fresh nonce,
stale=true), as is a request under a nonce that is no longer current.
--nc-log gets "<nonce> <nc> <taken|replay|stale>" for every request that
carries an Authorization header. --fail-at, --drop-at and --new-nonce-at
name a request by its number (from 1, every POST counted): the first answers
500 once its logon was taken, the second closes the connection without an
answer once its logon was taken, the third gets a new nonce before it is
read. --fail-upload answers 500 to the upload of that number (from 1, the
uploads whose logon was taken counted). --pad-answer makes a content check's answer at least that many bytes
long with items after the real ones. A request that is not well-formed XML
is answered 500.
"""
import argparse
import hashlib
import http.server
import os
import re
import time
import xml.etree.ElementTree as ET

ENV = "http://schemas.xmlsoap.org/soap/envelope/"
ENC = "http://schemas.xmlsoap.org/soap/encoding/"

args = None


def md5(text):
    return hashlib.md5(text.encode("latin-1")).hexdigest()


def parse_auth(value):
    if not value.startswith("Digest "):
        return None
    return {k: a or b for k, a, b in re.findall(r'(\w+)=(?:"([^"]*)"|([^\s,]+))', value[7:])}


class Handler(http.server.BaseHTTPRequestHandler):
    nonce = os.urandom(8).hex()
    taken = {}  # nonce -> the highest nc taken under it
    requests = 0
    uploads = 0

    def log_message(self, *a):
        pass

    def record(self, status, auth):
        with open(args.log, "a") as f:
            f.write("%s %d %s%s\n" % (self.path, status, "auth" if auth else "noauth",
                                        " via" if "Via" in self.headers else ""))

    def send(self, status, body=b"", headers=()):
        self.send_response(status)
        for k, v in headers:
            self.send_header(k, v)
        self.send_header("Content-Type", "text/xml")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def note_nc(self, fields, what):
        if args.nc_log:
            with open(args.nc_log, "a") as f:
                f.write("%s %s %s\n" % (fields.get("nonce"), fields.get("nc"), what))

    def authorized(self):
        fields = parse_auth(self.headers.get("Authorization", ""))
        if not fields:
            return False
        if fields.get("username") != args.user:
            return False
        if fields.get("nonce") != Handler.nonce:
            self.note_nc(fields, "stale")
            self.stale = True
            return False
        ha1 = md5("%s:%s:%s" % (args.user, args.realm, args.password))
        ha2 = md5("POST:%s" % fields.get("uri", ""))
        want = md5("%s:%s:%s:%s:auth:%s" % (ha1, Handler.nonce, fields.get("nc"),
                                             fields.get("cnonce"), ha2))
        if fields.get("response") != want or fields.get("uri") != self.path:
            return False
        if args.strict_nc:
            nc = int(fields.get("nc", "0"), 16)
            if nc <= Handler.taken.get(Handler.nonce, 0):
                self.note_nc(fields, "replay")
                Handler.nonce = os.urandom(8).hex()
                self.stale = True
                return False
            Handler.taken[Handler.nonce] = nc
        self.note_nc(fields, "taken")
        return True

    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        Handler.requests += 1
        number = Handler.requests
        if number == args.new_nonce_at:
            Handler.nonce = os.urandom(8).hex()
        has_auth = "Authorization" in self.headers
        self.stale = False
        if not args.no_auth and not self.authorized():
            self.record(401, has_auth)
            stale = ', stale="true"' if self.stale else ""
            self.send(401, headers=[("WWW-Authenticate",
                                     'Digest realm="%s", nonce="%s", qop="auth", opaque="op"%s'
                                     % (args.realm, Handler.nonce, stale))])
            return
        if args.delay:
            time.sleep(args.delay)  # an answer held back: the client closes meanwhile
        if number == args.drop_at:
            self.record(0, True)
            self.close_connection = True  # taken, and no answer at all
            return
        if self.path.endswith("/Upload"):
            Handler.uploads += 1
        fail = args.fail_status or (500 if number == args.fail_at else 0)
        if self.path.endswith("/Upload") and Handler.uploads == args.fail_upload:
            fail = 500
        if fail:
            self.record(fail, True)
            self.send(fail)
            return
        try:
            doc = ET.fromstring(body)
        except ET.ParseError:
            self.record(500, True)  # not XML: the service's reader gives up
            self.send(500)
            return
        self.record(200, True)
        call = doc.find("{%s}Body" % ENV)[0]
        method = call.tag.split("}")[-1]
        if method == "contentCheck":
            items = []
            for entry in call.find("contentChecks"):
                digest = entry.findtext("digest")
                if digest in args.known:
                    items.append('<i><status>Found</status><categories enc:arrayType="xsd:int[1]">'
                                 '<i>4</i></categories></i>')
                else:
                    items.append("<i><status>NotFound</status></i>")
            real = "".join(items)
            padding = "<i><status>NotFound</status></i>"
            extra = max(0, (args.pad_answer - len(real)) // len(padding) + 1) if args.pad_answer else 0
            result = ('<contentChecks enc:arrayType="kivo:ContentCheckResponseEntry[%d]">%s%s'
                      '</contentChecks>' % (len(items) + extra, real, padding * extra))
        elif method == "uploadContent":
            with open(args.uploads, "a") as f:
                f.write(call.findtext("contentBody") + "\n--\n")
            result = "<accepted>1</accepted>"
        else:
            result = '<time xsi:type="xsd:int">0</time>'
        answer = ('<?xml version="1.0"?><s:Envelope xmlns:s="%s" xmlns:enc="%s" '
                  'xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">'
                  '<s:Body><m:%sResponse xmlns:m="urn:kivo"><Result>%s</Result></m:%sResponse>'
                  '</s:Body></s:Envelope>' % (ENV, ENC, method, result, method))
        self.send(200, answer.encode("latin-1"))


def main():
    global args
    p = argparse.ArgumentParser()
    p.add_argument("--port", type=int, required=True)
    p.add_argument("--user", required=True)
    p.add_argument("--password", required=True)
    p.add_argument("--realm", default="kivo")
    p.add_argument("--known", default="")
    p.add_argument("--fail-status", type=int, default=0)
    p.add_argument("--delay", type=float, default=0)
    p.add_argument("--no-auth", action="store_true", help="a front server checks the logon")
    p.add_argument("--strict-nc", action="store_true")
    p.add_argument("--nc-log", default="")
    p.add_argument("--fail-at", type=int, default=0)
    p.add_argument("--drop-at", type=int, default=0)
    p.add_argument("--fail-upload", type=int, default=0)
    p.add_argument("--new-nonce-at", type=int, default=0)
    p.add_argument("--pad-answer", type=int, default=0)
    p.add_argument("--log", required=True)
    p.add_argument("--uploads", required=True)
    args = p.parse_args()
    args.known = set(filter(None, args.known.split(",")))
    http.server.ThreadingHTTPServer(("127.0.0.1", args.port), Handler).serve_forever()


main()
