#!/usr/bin/python3
"""An SMTP server for the session tests, on aiosmtpd.

  smtp_peer.py --port P --folder F --config CONFIG.json [--cert C --key K]
               [--host ADDRESS]

CONFIG holds "users" (name to password), "mechanisms" (offered AUTH
mechanisms: LOGIN, CRAM-MD5; the check of a CRAM-MD5 response is this
script's own, on Python's hmac; LOGIN prompts "Username:" and
"Password:"), "auth_required", and "refuse": replies
keyed "MAIL:<address>", "RCPT:<address>" or "DATA:<recipient>" (after the
data). With --cert the server speaks TLS from the first byte.

Every accepted message is kept as F/msg-N.from, F/msg-N.to (one recipient
a line) and F/msg-N.eml (the content as received), and F/msg-N.facts says
how Python's email package reads it. Every RCPT command is appended to
F/rcpt.log ("<address> <reply>"). It listens on 127.0.0.1 unless --host
names another loopback address. F/ready appears once it listens.
"""
import argparse
import base64
import email
import email.policy
import hmac
import json
import os
import signal
import ssl
import threading
import time

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword

# The prompts most servers send ("User Name" is aiosmtpd's own).
SMTP.AuthLoginUsernameChallenge = "Username:"
SMTP.AuthLoginPasswordChallenge = "Password:"


def write(folder, name, data):
    path = os.path.join(folder, name)
    with open(path + ".tmp", "wb") as f:
        f.write(data)
    os.rename(path + ".tmp", path)


def facts(data):
    msg = email.message_from_bytes(data, policy=email.policy.compat32)
    out = ["type " + msg.get_content_type(), "defects %d" % len(msg.defects)]
    if msg.get_content_type() == "multipart/report":
        out.append("report-type %s" % msg.get_param("report-type"))
        parts = msg.get_payload()
        out.append("parts " + " ".join(p.get_content_type() for p in parts))
        for block in parts[1].get_payload():
            for name in ("Action", "Status"):
                if block.get(name) is not None:
                    out.append("%s %s" % (name, block.get(name)))
    else:
        out.append("subject %s" % msg.get("Subject"))
    return ("\n".join(out) + "\n").encode()


class Handler:
    def __init__(self, config, folder):
        self.config = config
        self.folder = folder
        self.count = 0
        self.lock = threading.Lock()

    def refusal(self, key):
        return self.config.get("refuse", {}).get(key)

    async def handle_MAIL(self, server, session, envelope, address, options):
        reply = self.refusal("MAIL:" + address)
        if reply:
            return reply
        envelope.mail_from = address
        envelope.mail_options.extend(options)
        return "250 OK"

    async def handle_RCPT(self, server, session, envelope, address, options):
        reply = self.refusal("RCPT:" + address)
        with self.lock:
            with open(os.path.join(self.folder, "rcpt.log"), "a") as log:
                log.write("%s %s\n" % (address, reply or "250 OK"))
        if reply:
            return reply
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        for rcpt in envelope.rcpt_tos:
            reply = self.refusal("DATA:" + rcpt)
            if reply:
                return reply
        with self.lock:
            self.count += 1
            n = self.count
        data = envelope.original_content or envelope.content
        write(self.folder, "msg-%d.from" % n, envelope.mail_from.encode())
        write(self.folder, "msg-%d.to" % n, "\n".join(envelope.rcpt_tos).encode())
        write(self.folder, "msg-%d.facts" % n, facts(data))
        write(self.folder, "msg-%d.eml" % n, data)
        return "250 OK queued"

    async def auth_CRAM__MD5(self, server, args):
        challenge = "<%d.%d@peer.test>" % (os.getpid(), time.time_ns())
        response = await server.challenge_auth(challenge)
        if not isinstance(response, bytes):
            return AuthResult(success=False, handled=False)
        try:
            user, digest = response.decode().split(" ", 1)
        except ValueError:
            return AuthResult(success=False, handled=False)
        password = self.config.get("users", {}).get(user)
        ok = password is not None and hmac.compare_digest(
            digest, hmac.new(password.encode(), challenge.encode(), "md5").hexdigest())
        return AuthResult(success=ok, handled=False)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--folder", required=True)
    parser.add_argument("--config", required=True)
    parser.add_argument("--cert")
    parser.add_argument("--key")
    args = parser.parse_args()
    with open(args.config) as f:
        config = json.load(f)
    handler = Handler(config, args.folder)
    users = config.get("users", {})

    def authenticator(server, session, envelope, mechanism, data):
        ok = (isinstance(data, LoginPassword)
              and users.get(data.login.decode()) == data.password.decode())
        return AuthResult(success=ok, handled=False)

    offered = set(config.get("mechanisms", []))
    excluded = [m for m in ("LOGIN", "PLAIN", "CRAM-MD5") if m not in offered]
    context = None
    if args.cert:
        context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        context.load_cert_chain(args.cert, args.key)
    kwargs = dict(authenticator=authenticator, auth_require_tls=False,
                  auth_required=config.get("auth_required", False),
                  auth_exclude_mechanism=excluded)
    controller = Controller(handler, hostname=args.host, port=args.port,
                            ssl_context=context, server_hostname="localhost", **kwargs)
    controller.start()
    write(args.folder, "ready", b"")
    stop = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: stop.set())
    stop.wait()
    controller.stop()


if __name__ == "__main__":
    main()
