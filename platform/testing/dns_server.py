#!/usr/bin/python3
"""A DNS server for tests that answers from a table the test writes.

    dns_server.py PORT ADDRESSES OTHER_ADDRESS CONFIG QUERY_LOG READY_FILE

It listens on UDP PORT at each of the comma-separated ADDRESSES (127.0.0.x)
and at OTHER_ADDRESS, from which it sends the replies that must come from the
wrong sender. For every query it appends "server name type rd=0|1" to
QUERY_LOG, then reads CONFIG (JSON) afresh:

    {"127.0.0.2": {"example.test": SPEC, "*": SPEC}, ...}

A key "name/TYPE" ("fallback.test/MX") answers queries of that type only
and is looked up before the plain name. A name with no SPEC (and no "*") is
answered REFUSED. A SPEC holds:
    "rcode": int                 response code (0)
    "answer", "authority", "additional": lists of records:
        ["MX", name, preference, host]  ["A", name, address]
        ["NS", name, host]  ["CNAME", name, target]  ["SOA", name, mname, rname]
        ["TXT", name, text]
    "silent": true               no reply at all
    "tc": true                   the TC bit set
    "before": ["wrong_id" | "wrong_question" | "other_sender" | "other_port"
               | "not_response"]  decoys sent ahead of the real reply
    "raw": hex                   sent as it stands, the query's ID written over
                                 its first two bytes
When it has bound every socket it writes READY_FILE.
"""
import json
import select
import socket
import sys

from dnslib import A, CNAME, DNSRecord, MX, NS, QTYPE, RCODE, RR, SOA, TXT


def make_rr(record):
    kind, name = record[0], record[1]
    if kind == "MX":
        rdata = MX(record[3], int(record[2]))
    elif kind == "A":
        rdata = A(record[2])
    elif kind == "NS":
        rdata = NS(record[2])
    elif kind == "CNAME":
        rdata = CNAME(record[2])
    elif kind == "SOA":
        rdata = SOA(record[2], record[3], (1, 3600, 600, 86400, 300))
    elif kind == "TXT":
        rdata = TXT(record[2])
    else:
        raise ValueError(kind)
    return RR(name, getattr(QTYPE, kind), rdata=rdata, ttl=3600)


def build_reply(request, record):
    reply = request.reply()
    reply.header.rcode = int(record.get("rcode", 0))
    if record.get("tc"):
        reply.header.tc = 1
    for rr in record.get("answer", []):
        reply.add_answer(make_rr(rr))
    for rr in record.get("authority", []):
        reply.add_auth(make_rr(rr))
    for rr in record.get("additional", []):
        reply.add_ar(make_rr(rr))
    return reply


def decoy(kind, request, record):
    # A copy: the reply shares its question with the request.
    reply = build_reply(DNSRecord.parse(request.pack()), record)
    if kind == "wrong_id":
        reply.header.id = (request.header.id + 1) & 0xFFFF
    elif kind == "wrong_question":
        reply.questions[0].qname = "other." + str(request.q.qname)
    elif kind == "not_response":
        reply.header.qr = 0
    return reply.pack()


def main():
    port = int(sys.argv[1])
    addresses = sys.argv[2].split(",")
    other_address = sys.argv[3]
    config_file, log_file, ready_file = sys.argv[4], sys.argv[5], sys.argv[6]

    sockets = {}
    for address in addresses:
        s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        s.bind((address, port))
        sockets[s] = address
    other = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    other.bind((other_address, port))
    other_port = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    other_port.bind((addresses[0], 0))
    with open(ready_file, "w") as f:
        f.write("ready\n")

    while True:
        readable, _, _ = select.select(list(sockets), [], [])
        for s in readable:
            data, peer = s.recvfrom(65535)
            try:
                request = DNSRecord.parse(data)
            except Exception:  # not DNS: nothing to answer
                continue
            server = sockets[s]
            qname = str(request.q.qname).rstrip(".").lower()
            with open(log_file, "a") as f:
                f.write("%s %s %s rd=%d\n" % (server, qname, QTYPE[request.q.qtype], request.header.rd))
            with open(config_file) as f:
                table = json.load(f).get(server, {})
            record = table.get("%s/%s" % (qname, QTYPE[request.q.qtype]),
                               table.get(qname, table.get("*")))
            if record is None:
                reply = request.reply()
                reply.header.rcode = RCODE.REFUSED
                s.sendto(reply.pack(), peer)
                continue
            if record.get("silent"):
                continue
            if "raw" in record:
                raw = bytearray(bytes.fromhex(record["raw"]))
                raw[0:2] = data[0:2]
                s.sendto(bytes(raw), peer)
                continue
            for kind in record.get("before", []):
                sender = {"other_sender": other, "other_port": other_port}.get(kind, s)
                sender.sendto(decoy(kind, request, record), peer)
            s.sendto(build_reply(request, record).pack(), peer)


if __name__ == "__main__":
    main()
