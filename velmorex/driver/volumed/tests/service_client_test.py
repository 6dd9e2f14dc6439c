#!/usr/bin/env python3
"""Drives the volume service and its companion as the program would: records
packed with struct from the driver request tables, sent over the service's
socket. Usage: service_client_test.py VX_NT4 VXSERV MAKE_CONTAINER"""
import errno
import fcntl
import os
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time
import unittest

VX_NT4, VXSERV, MAKE_CONTAINER = sys.argv[1:4]
del sys.argv[1:4]

# Root device codes, drive codes, and the service's own.
MOUNT, MOUNT_LIST, DISMOUNT, VERSION = 0x72000, 0x72004, 0x7200C, 0x72018
RELEASE, LOCK_VOLUME, DISMOUNT_VOLUME = 0x73FE8, 0x90018, 0x90020
OPEN, DEFINE, REMOVE, LETTERS = 0x56580001, 0x56580010, 0x56580011, 0x56580012
QUERY, GET_LABEL, SET_LABEL = 0x56580013, 0x56580014, 0x56580015
ROOT = "\\\\.\\vxRoot"
EINVAL = "EINVAL"  # the call itself fails
# Codecs load on first use; load this one while every file is readable (a
# test later calls as another user).
"".encode("utf-16-le")
WAIT = 20.0        # seconds any single wait may take


def mount_record(path, password=b"pw", drive=5, length=None, flag=0, when=0, raw_path=None):
    """MountRequest: status 0, path UTF-16LE in 520 bytes, password in 101,
    then length, flag, drive and time at 625, 629, 633 and 637."""
    field = raw_path if raw_path is not None else path.encode("utf-16-le") + b"\0\0"
    field = field.ljust(520, b"\0")[:520]
    pw = password.ljust(101, b"\0")[:101]
    n = len(password) if length is None else length
    record = struct.pack("<I", 0) + field + pw + struct.pack("<IIII", n, flag, drive, when)
    assert len(record) == 641
    return record


def read_exactly(sock, n):
    data = b""
    while len(data) < n:
        chunk = sock.recv(n - len(data))
        if not chunk:
            raise ConnectionError("closed")
        data += chunk
    return data


OPEN_HANDLES = []  # closed after each test


class Handle:
    def __init__(self, socket_path, device=ROOT):
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        OPEN_HANDLES.append(self)
        self.sock.settimeout(WAIT)
        self.sock.connect(socket_path)
        if device is not None:
            self.result, _ = self.call(OPEN, device.encode())

    def call(self, code, data=b""):
        self.sock.sendall(struct.pack("<II", code, len(data)) + data)
        result, length = struct.unpack("<II", read_exactly(self.sock, 8))
        return result, read_exactly(self.sock, length)

    def close(self):
        self.sock.close()



def reachable_sanitizer_files(env, folder):
    """The sanitizers' suppression files copied into `folder`, where another
    user can read them (the build tree may lie in a private folder), and the
    options in `env` pointed at the copies."""
    for key in ("TSAN_OPTIONS", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"):
        if key not in env:
            continue
        parts = []
        for part in env[key].split(":"):
            name, _, value = part.partition("=")
            if name == "suppressions" and value:
                copy = os.path.join(folder, key.lower() + "-" + os.path.basename(value))
                shutil.copyfile(value, copy)
                os.chmod(copy, 0o644)
                part = "suppressions=" + copy
            parts.append(part)
        env[key] = ":".join(parts)

class Service:
    """vx_nt4 started in its own folders."""

    def __init__(self, test, program=VX_NT4, pid_name="vx_nt4.pid", args=None, user=None):
        self.test = test
        self.root = test.tmp
        self.run = os.path.join(self.root, "run")
        self.folder = os.path.join(self.run, "velmorex")
        self.socket = os.path.join(self.folder, "vxRoot")
        self.drives = os.path.join(self.root, "drives")
        self.pid_file = os.path.join(self.folder, pid_name)
        os.makedirs(self.run, mode=0o700, exist_ok=True)
        env = dict(os.environ, XDG_RUNTIME_DIR=self.run, HOME=os.path.join(self.root, "home"))
        if user is not None:
            reachable_sanitizer_files(env, os.path.dirname(program))
        self.log = open(os.path.join(self.root, "service-%d.log" % time.monotonic_ns()), "w+")
        argv = [program] + (["--drives", self.drives] if args is None else args)
        self.proc = subprocess.Popen(argv, env=env, stderr=self.log, stdout=self.log, user=user)
        self.env = env
        self.argv = argv

    def wait_ready(self):
        deadline = time.monotonic() + WAIT
        while not self.pid_written():
            if self.proc.poll() is not None:
                raise AssertionError("service ended early:\n" + self.output())
            if time.monotonic() > deadline:
                raise AssertionError("service did not start:\n" + self.output())
            time.sleep(0.02)
        return self

    def pid_written(self):
        # A copy that was killed leaves its pid file behind.
        try:
            with open(self.pid_file) as f:
                return f.read() == "%d\n" % self.proc.pid
        except FileNotFoundError:
            return False

    def output(self):
        self.log.flush()
        self.log.seek(0)
        return self.log.read()

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
        code = self.proc.wait(WAIT)
        return code

    def root_handle(self):
        h = Handle(self.socket)
        self.test.assertEqual(h.result, 0)
        return h


def make_container(path, password=b"pw", size=20480, cipher=38, hash_id=0, name="Secret"):
    subprocess.run([MAKE_CONTAINER, path, str(size), str(cipher), str(hash_id), name],
                   input=password + b"\n", check=True, timeout=WAIT)
    return path


def patch(path, offset, data):
    with open(path, "r+b") as f:
        f.seek(offset)
        f.write(data)


def header_name_length(path):
    with open(path, "rb") as f:
        head = f.read(512)
    return struct.unpack(">H", head[10:12])[0]


class ServiceTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="vxservice-")
        self.services = []

    def tearDown(self):
        while OPEN_HANDLES:
            OPEN_HANDLES.pop().close()
        for s in self.services:
            if s.proc.poll() is None:
                s.proc.kill()
                s.proc.wait(WAIT)
        shutil.rmtree(self.tmp, ignore_errors=True)

    def start(self, **kw):
        s = Service(self, **kw)
        self.services.append(s)
        return s.wait_ready()

    def path(self, name):
        return os.path.join(self.tmp, name)

    def mount(self, h, record):
        result, out = h.call(MOUNT, record)
        if result != 0:
            return EINVAL if result == errno.EINVAL else ("errno", result)
        self.assertEqual(len(out), 641)
        # The answer carries no password back.
        self.assertEqual(out[524:625], b"\0" * 101)
        return struct.unpack("<I", out[:4])[0]

    def list(self, h):
        result, out = h.call(MOUNT_LIST, b"\0" * 3332)
        self.assertEqual(result, 0)
        self.assertEqual(len(out), 3332)
        mask = struct.unpack("<I", out[:4])[0]
        names = {}
        for n in range(26):
            if mask & (1 << n):
                raw = out[4 + 128 * n: 4 + 128 * (n + 1)]
                units = [raw[i:i + 2] for i in range(0, 128, 2)]
                end = units.index(b"\0\0")
                names[chr(65 + n)] = b"".join(units[:end]).decode("utf-16-le")
        return mask, names

    def dismount(self, h, drive):
        result, out = h.call(DISMOUNT, struct.pack("<II", 0, drive))
        self.assertEqual(result, 0)
        self.assertEqual(struct.unpack("<I", out[4:])[0], drive)
        return struct.unpack("<I", out[:4])[0]

    def test_version_and_wire_errors(self):
        s = self.start()
        h = s.root_handle()
        self.assertEqual(h.call(VERSION, struct.pack("<I", 0)), (0, struct.pack("<I", 0x201)))
        self.assertEqual(h.call(VERSION, b"\0\0\0")[0], errno.EINVAL)
        self.assertEqual(h.call(MOUNT_LIST, b"\0" * 3331)[0], errno.EINVAL)
        self.assertEqual(h.call(DISMOUNT, b"\0" * 9)[0], errno.EINVAL)
        self.assertEqual(h.call(RELEASE)[0], errno.ENOTTY)  # a drive's request
        # A message over 4,096 bytes closes the connection.
        h.sock.sendall(struct.pack("<II", MOUNT, 4097))
        self.assertEqual(h.sock.recv(8), b"")
        h.close()

        for name in ("\\\\.\\F:", "\\\\.\\vxroot", "vxRoot", "\\\\.\\f:"):
            other = Handle(s.socket, name)
            self.assertEqual(other.result, errno.ENOENT, name)
            other.close()
        # Nothing before the open.
        h = Handle(s.socket, None)
        self.assertEqual(h.call(VERSION, b"\0" * 4)[0], errno.EBADF)
        h.close()
        self.assertEqual(s.stop(), 0)

    def test_mount_answers(self):
        s = self.start()
        good = make_container(self.path("good.vx"))
        L = header_name_length(good)

        def damaged(name, offset, data, truncate=None):
            path = self.path(name)
            shutil.copy(good, path)
            patch(path, offset, data)
            if truncate is not None:
                os.truncate(path, truncate)
            return path

        bad_magic = damaged("magic.vx", 0, b"VY")
        bad_cipher = damaged("cipher.vx", 24 + L, struct.pack(">H", 37))
        no_iterations = damaged("iter.vx", 26 + L, struct.pack(">H", 0))
        with open(good, "rb") as f:
            f.seek(336 + L)
            check = f.read(2)
        bad_check = damaged("check.vx", 336 + L, bytes([check[0] ^ 0xFF, check[1]]))
        bad_boot = damaged("boot.vx", 512, b"\0" * 512)
        cut = damaged("cut.vx", 0, b"VX", truncate=512 * 20)
        short = damaged("short.vx", 0, b"VX", truncate=1000)
        fifo = self.path("fifo.vx")
        os.mkfifo(fifo)
        folder = self.path("folder.vx")
        os.mkdir(folder)
        locked = make_container(self.path("locked.vx"))
        lock_holder = open(locked, "rb")
        self.addCleanup(lock_holder.close)
        fcntl.flock(lock_holder, fcntl.LOCK_EX)
        link = self.path("link.vx")
        os.symlink(good, link)
        h = s.root_handle()

        def rec(path, **kw):
            return mount_record(path, **kw)

        cases = [
            ("record one byte short", rec(good)[:-1], EINVAL),
            ("path without terminator", rec(good, raw_path=b"a\0" * 260), EINVAL),
            ("password length above its bytes", rec(good, length=3), EINVAL),
            ("password length above 100", rec(good, password=b"p" * 100, length=101), EINVAL),
            ("drive 26", rec(good, drive=26), 5),
            ("raw device", rec("\\Device\\Harddisk0\\Partition1"), 37),
            ("relative path", rec("good.vx"), 35),
            ("missing file", rec(self.path("none.vx")), 35),
            ("FIFO", rec(fifo), 35),
            ("folder", rec(folder), 35),
            ("held by another lock", rec(locked), 32),
            ("shorter than two sectors", rec(short), 4),
            ("wrong magic", rec(bad_magic), 4),
            ("unknown cipher", rec(bad_cipher), 4),
            ("iteration count 0", rec(no_iterations), 4),
            ("check word differs", rec(bad_check), 3),
            ("boot sector not FAT", rec(bad_boot), 36),
            ("volume larger than the file", rec(cut), 8),
            ("good", rec(good, drive=5), 0),
            ("drive taken", rec(self.path("good.vx"), drive=5), 5),
            ("same file again", rec(good, drive=6), 32),
            ("same file through a link", rec(link, drive=6), 32),
            ("same file spelled otherwise", rec(self.tmp + "/./good.vx", drive=6), 32),
        ]
        for what, record, expected in cases:
            with self.subTest(what):
                self.assertEqual(self.mount(h, record), expected)

        # Eight volumes at most: seven more fit, the ninth gets 33.
        for n in range(7):
            path = make_container(self.path("more%d.vx" % n), password=b"m")
            self.assertEqual(self.mount(h, rec(path, password=b"m", drive=7 + n)), 0, n)
        ninth = make_container(self.path("ninth.vx"), password=b"m")
        self.assertEqual(self.mount(h, rec(ninth, password=b"m", drive=20)), 33)
        mask, _ = self.list(h)
        self.assertEqual(mask, sum(1 << d for d in [5] + list(range(7, 14))))
        out = s.output()
        self.assertNotIn("pw", out.replace(self.tmp, ""))
        self.assertEqual(s.stop(), 0)
        self.assertIn("closed F:", s.output())

    def test_list_label_query_dismount_and_letters(self):
        s = self.start()
        # A path longer than the list's 63 units is cut there.
        deep = os.path.join(self.tmp, "d" * 40, "e" * 30)
        os.makedirs(deep)
        good = make_container(os.path.join(deep, "c.vx"), password=b"pass word", hash_id=1)
        h = s.root_handle()
        self.assertEqual(self.mount(h, mount_record(good, password=b"pass word", drive=5)), 0)
        mask, names = self.list(h)
        self.assertEqual(mask, 1 << 5)
        self.assertEqual(names["F"], ("\\??\\" + good)[:63])

        d = Handle(s.socket, "\\\\.\\F:")
        self.assertEqual(d.result, 0)
        result, out = d.call(QUERY)
        self.assertEqual(result, 0)
        size, free, flags = struct.unpack("<QQI", out[:20])
        plen = struct.unpack("<H", out[20:22])[0]
        self.assertEqual(out[22:22 + plen].decode(), good)
        flen = struct.unpack("<H", out[22 + plen:24 + plen])[0]
        self.assertEqual(flen, 0)  # no letter, no folder
        self.assertEqual(flags, 0)
        self.assertGreater(size, 0)
        self.assertLessEqual(free, size)

        self.assertEqual(d.call(SET_LABEL, b"Mine 1")[0], 0)
        self.assertEqual(d.call(GET_LABEL), (0, b"MINE 1"))
        self.assertEqual(d.call(SET_LABEL, b"bad/label")[0], errno.EINVAL)

        # The letter: a folder where this user may mount one, else nothing
        # is left behind and the volume stays mounted without a letter.
        folder = os.path.join(s.drives, "F")
        if os.access("/dev/fuse", os.R_OK | os.W_OK):
            self.assertEqual(h.call(DEFINE, b"F:\\Device\\vxF")[0], 0)
            self.assertTrue(os.path.ismount(folder))
            self.assertEqual(h.call(LETTERS),
                             (0, b"F" + struct.pack("<H", len(folder)) + folder.encode()))
            self.assertEqual(h.call(DEFINE, b"F:\\Device\\vxF")[0], errno.EEXIST)
        else:
            self.assertNotEqual(h.call(DEFINE, b"F:\\Device\\vxF")[0], 0)
        self.assertEqual(h.call(DEFINE, b"F:\\Device\\vxG")[0], errno.EINVAL)
        self.assertEqual(h.call(DEFINE, b"G:\\Device\\vxG")[0], errno.ENOENT)
        self.assertEqual(h.call(REMOVE, b"F:"), (0, b""))
        self.assertEqual(h.call(LETTERS), (0, b""))
        self.assertFalse(os.path.exists(folder))

        # The client's dismount: lock, dismount volume, release, close, then
        # the root's dismount.
        other = Handle(s.socket, "\\\\.\\F:")
        self.assertEqual(d.call(DISMOUNT_VOLUME)[0], errno.EACCES)  # not locked
        self.assertEqual(d.call(LOCK_VOLUME)[0], 0)
        self.assertEqual(other.call(LOCK_VOLUME)[0], errno.EACCES)
        self.assertEqual(self.dismount(h, 5), 7)  # a handle holds the lock
        self.assertEqual(d.call(DISMOUNT_VOLUME)[0], 0)
        self.assertEqual(d.call(RELEASE)[0], 0)
        d.close()
        deadline = time.monotonic() + WAIT
        while self.dismount(h, 5) == 7 and time.monotonic() < deadline:
            time.sleep(0.02)  # the lock goes when the service sees the close
        self.assertEqual(self.list(h)[0], 0)
        self.assertEqual(self.dismount(h, 5), 6)
        self.assertEqual(other.call(GET_LABEL)[0], errno.ENODEV)

        # The label was written through the cipher and survives.
        self.assertEqual(self.mount(h, mount_record(good, password=b"pass word", drive=3)), 0)
        d = Handle(s.socket, "\\\\.\\D:")
        self.assertEqual(d.call(GET_LABEL), (0, b"MINE 1"))
        self.assertEqual(d.call(SET_LABEL, b"AT EXIT")[0], 0)
        self.assertEqual(s.stop(), 0)
        self.assertFalse(os.path.exists(s.pid_file))
        self.assertFalse(os.path.exists(s.socket))

        s = self.start()
        h = s.root_handle()
        self.assertEqual(self.mount(h, mount_record(good, password=b"pass word", drive=3)), 0)
        self.assertEqual(Handle(s.socket, "\\\\.\\D:").call(GET_LABEL), (0, b"AT EXIT"))
        # Keys must not land in a core file.
        with open("/proc/%d/limits" % s.proc.pid) as f:
            core = [line for line in f if line.startswith("Max core file size")][0]
        self.assertEqual(core.split()[4], "0")
        self.assertEqual(s.stop(), 0)
        self.assertNotIn("pass word", s.output())
        # What went in went through the cipher.
        with open(good, "rb") as f:
            self.assertNotIn(b"AT EXIT", f.read())

    def test_one_copy_and_stale_socket(self):
        for program, pid_name in ((VX_NT4, "vx_nt4.pid"), (VXSERV, "vxservice.pid")):
            with self.subTest(program):
                args = None if program == VX_NT4 else []
                first = self.start(program=program, pid_name=pid_name, args=args)
                second = Service(self, program=program, pid_name=pid_name, args=args)
                self.services.append(second)
                self.assertEqual(second.proc.wait(WAIT), 1)
                self.assertIn("already running", second.output())
                first.proc.kill()
                first.proc.wait(WAIT)
                third = self.start(program=program, pid_name=pid_name, args=args)
                if program == VX_NT4:
                    h = third.root_handle()
                    self.assertEqual(h.call(VERSION, b"\0" * 4)[0], 0)
                self.assertEqual(third.stop(), 0)
                self.assertFalse(os.path.exists(third.pid_file))

    def test_container_that_cannot_be_written_mounts_read_only(self):
        container = make_container(self.path("ro.vx"))
        os.chmod(container, 0o444)
        user = None
        program = VX_NT4
        if os.getuid() == 0:
            # root writes anything: the service runs as another user.
            user = 65534
            os.chmod(self.tmp, 0o755)
            os.makedirs(os.path.join(self.tmp, "run"))
            os.chown(os.path.join(self.tmp, "run"), user, user)
            program = self.reachable_copy(VX_NT4, user)
        s = self.start(user=user, program=program)
        # The test calls as the service's user (its effective uid is what
        # the peer check sees).
        if user is not None:
            os.setresuid(-1, user, -1)
        try:
            h = s.root_handle()
            self.assertEqual(self.mount(h, mount_record(container, drive=4)), 0)
            d = Handle(s.socket, "\\\\.\\E:")
            result, out = d.call(QUERY)
            self.assertEqual(result, 0)
            self.assertEqual(struct.unpack("<I", out[16:20])[0], 1)
            self.assertEqual(d.call(SET_LABEL, b"NEW")[0], errno.EROFS)
            d.close()
            self.assertEqual(self.dismount(h, 4), 0)
            h.close()
        finally:
            if user is not None:
                os.setresuid(-1, 0, -1)
        self.assertEqual(s.stop(), 0)

    def reachable_copy(self, program, user):
        """`program` copied where `user` may run it: the build tree may lie in
        a folder only its owner can enter (a private home, a clone under
        mktemp -d). Skips the test when even the copy cannot be run."""
        folder = os.path.join(self.tmp, "program")
        os.makedirs(folder, mode=0o755)
        copy = os.path.join(folder, os.path.basename(program))
        shutil.copy2(program, copy)
        os.chmod(copy, 0o755)
        try:
            # An unknown argument: the program only prints its usage.
            subprocess.run([copy, "--usage"], user=user, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, check=False, timeout=WAIT)
        except OSError as e:
            self.skipTest("user %d cannot run programs from %s: %s" % (user, folder, e))
        return copy

    def test_folder_mode_is_made_private(self):
        os.makedirs(os.path.join(self.tmp, "run", "velmorex"))
        os.chmod(os.path.join(self.tmp, "run", "velmorex"), 0o755)
        s = self.start()
        self.assertEqual(os.stat(s.folder).st_mode & 0o777, 0o700)
        self.assertEqual(s.stop(), 0)

    @unittest.skipUnless(os.getuid() == 0, "needs root to act as another user")
    def test_callers_of_another_user(self):
        nobody = 65534
        folder = os.path.join(self.tmp, "run", "velmorex")
        os.makedirs(folder)
        os.chown(folder, nobody, nobody)
        s = Service(self)
        self.services.append(s)
        self.assertEqual(s.proc.wait(WAIT), 1)
        self.assertIn("belongs to another user", s.output())
        os.chown(folder, 0, 0)

        s = self.start()

        def connect_as_other_user():
            pid = os.fork()
            if pid == 0:
                code = 3
                try:
                    os.setgroups([])
                    os.setgid(nobody)
                    os.setuid(nobody)
                    sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                    sock.settimeout(WAIT)
                    try:
                        sock.connect(s.socket)
                    except PermissionError:
                        os._exit(1)
                    try:
                        sock.sendall(struct.pack("<II", OPEN, len(ROOT)) + ROOT.encode())
                        code = 2 if sock.recv(8) == b"" else 0
                    except (ConnectionResetError, BrokenPipeError):
                        code = 2
                finally:
                    os._exit(code)
            return os.waitpid(pid, 0)[1] >> 8

        self.assertEqual(connect_as_other_user(), 1)  # the folder keeps it out
        os.chmod(self.tmp, 0o755)
        os.chmod(os.path.join(self.tmp, "run"), 0o755)
        os.chmod(folder, 0o755)
        os.chmod(s.socket, 0o777)
        self.assertEqual(connect_as_other_user(), 2)  # closed without an answer
        self.assertIn("uid %d" % nobody, s.output())
        self.assertEqual(s.root_handle().call(VERSION, b"\0" * 4)[0], 0)
        self.assertEqual(s.stop(), 0)

    def test_companion_runs_until_a_signal(self):
        for sig in (signal.SIGTERM, signal.SIGINT):
            s = self.start(program=VXSERV, pid_name="vxservice.pid", args=[])
            s.proc.send_signal(sig)
            self.assertEqual(s.proc.wait(WAIT), 0)
            self.assertFalse(os.path.exists(s.pid_file))


if __name__ == "__main__":
    unittest.main(verbosity=2)
