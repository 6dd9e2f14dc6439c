#!/usr/bin/python3
"""A loopback FTP server for the FTP tests.

usage: ftp_server.py ROOT PORT_FILE COMMAND_LOG

Users: "writer" (password "s3cret pass") may do everything in ROOT;
"reader" (same password) may only list and read, so the server answers
"550" to its uploads and deletions; "web@example.org" (password
"p:@/ss word#1") may do everything, as "writer". Every command received is appended to
COMMAND_LOG, the argument of PASS replaced by "***". The port chosen by the
system is written to PORT_FILE once the server listens. With
FTP_SERVER_READ_LIMIT set, uploads are read at most that many bytes a second.
"""
import logging
import os
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler, ThrottledDTPHandler
from pyftpdlib.servers import FTPServer

PASSWORD = "s3cret pass"


def main():
    root, port_file, command_log = sys.argv[1:4]
    logging.basicConfig(level=logging.CRITICAL)

    authorizer = DummyAuthorizer()
    authorizer.add_user("writer", PASSWORD, root, perm="elradfmwMT")
    authorizer.add_user("reader", PASSWORD, root, perm="elr")
    authorizer.add_user("web@example.org", "p:@/ss word#1", root, perm="elradfmwMT")

    class RecordingHandler(FTPHandler):
        def pre_process_command(self, line, cmd, arg):
            shown = "***" if cmd == "PASS" else (arg or "")
            with open(command_log, "a", encoding="utf-8", errors="replace") as log:
                log.write(("%s %s" % (cmd, shown)).rstrip() + "\n")
            return super().pre_process_command(line, cmd, arg)

    RecordingHandler.authorizer = authorizer
    read_limit = int(os.environ.get("FTP_SERVER_READ_LIMIT", "0"))
    if read_limit > 0:
        class SlowDTPHandler(ThrottledDTPHandler):
            pass
        SlowDTPHandler.read_limit = read_limit
        RecordingHandler.dtp_handler = SlowDTPHandler
    RecordingHandler.timeout = 30
    RecordingHandler.auth_failed_timeout = 0
    server = FTPServer(("127.0.0.1", 0), RecordingHandler)
    port = server.socket.getsockname()[1]
    tmp = port_file + ".tmp"
    with open(tmp, "w") as f:
        f.write(str(port))
    os.rename(tmp, port_file)
    server.serve_forever(timeout=0.2)


if __name__ == "__main__":
    main()
