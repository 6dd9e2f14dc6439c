#!/usr/bin/env python3
"""A stand-in for the Kivo SOAP service, for tests on loopback.

It protects every path with HTTP digest authentication (MD5, qop "auth"),
answers Content#contentCheck (a message is known when its "digest" field is
one of --known), records what Upload#uploadContent receives, and answers
Time#getTime. Each request is written to --log as one line:
"<path> <status> <auth|noauth>", followed by " via" when the request came
through a proxy (it carries a Via header).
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

    def authorized(self):
        fields = parse_auth(self.headers.get("Authorization", ""))
        if not fields:
            return False
        if fields.get("username") != args.user or fields.get("nonce") != self.nonce:
            return False
        ha1 = md5("%s:%s:%s" % (args.user, args.realm, args.password))
        ha2 = md5("POST:%s" % fields.get("uri", ""))
        want = md5("%s:%s:%s:%s:auth:%s" % (ha1, self.nonce, fields.get("nc"),
                                             fields.get("cnonce"), ha2))
        return fields.get("response") == want and fields.get("uri") == self.path

    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        has_auth = "Authorization" in self.headers
        if not args.no_auth and not self.authorized():
            self.record(401, has_auth)
            self.send(401, headers=[("WWW-Authenticate",
                                     'Digest realm="%s", nonce="%s", qop="auth", opaque="op"'
                                     % (args.realm, self.nonce))])
            return
        if args.delay:
            time.sleep(args.delay)  # an answer held back: the client closes meanwhile
        if args.fail_status:
            self.record(args.fail_status, True)
            self.send(args.fail_status)
            return
        self.record(200, True)
        doc = ET.fromstring(body)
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
            result = ('<contentChecks enc:arrayType="kivo:ContentCheckResponseEntry[%d]">%s'
                      '</contentChecks>' % (len(items), "".join(items)))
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
    p.add_argument("--log", required=True)
    p.add_argument("--uploads", required=True)
    args = p.parse_args()
    args.known = set(filter(None, args.known.split(",")))
    http.server.ThreadingHTTPServer(("127.0.0.1", args.port), Handler).serve_forever()


main()
