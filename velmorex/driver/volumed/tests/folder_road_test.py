#!/usr/bin/env python3
"""Mounted containers as folders: the service is driven over its socket as
the program drives it, the folders are used with ordinary programs, and the
containers are checked afterwards with fsck.fat and mtools on the volume
decrypted by the container engine.
Usage: folder_road_test.py VX_NT4 VXSERV MAKE_CONTAINER DECRYPT_CONTAINER"""
import errno
import os
import random
import signal
import struct
import subprocess
import sys
import time
import unittest

DECRYPT = sys.argv.pop(4)
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import service_client_test as sc  # noqa: E402  (takes the first three arguments)

FUSE_USABLE = os.access("/dev/fuse", os.R_OK | os.W_OK)
WAIT = sc.WAIT
MTOOLS_ENV = dict(os.environ, MTOOLS_SKIP_CHECK="1")


def run(argv, **kw):
    kw.setdefault("timeout", 120)
    kw.setdefault("capture_output", True)
    return subprocess.run(argv, **kw)


def wait_until(predicate, what):
    deadline = time.monotonic() + WAIT
    while not predicate():
        if time.monotonic() > deadline:
            raise AssertionError("timed out waiting for " + what)
        time.sleep(0.05)


def helpers_of(folder, parent=None):
    """The fusermount3 processes that name `folder`, and the unreaped ones
    (whose arguments are gone) of `parent`."""
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open("/proc/%s/cmdline" % pid, "rb") as f:
                argv = f.read().split(b"\0")
            with open("/proc/%s/stat" % pid, "rb") as f:
                head, tail = f.read().rsplit(b")", 1)
        except (OSError, ValueError):
            continue
        state, ppid = tail.split()[0], int(tail.split()[1])
        name = head.split(b"(", 1)[1]
        if argv[0].endswith(b"fusermount3") and folder.encode() in argv:
            found.append(int(pid))
        elif state == b"Z" and name == b"fusermount3" and ppid == parent:
            found.append(int(pid))
    return found


def mounts_in(folder):
    with open("/proc/self/mountinfo") as f:
        points = [line.split()[4] for line in f]
    return [p for p in points if os.path.dirname(p) == os.path.realpath(folder)]


def is_mount(folder):
    try:
        return os.path.ismount(folder)
    except OSError:
        return False


@unittest.skipUnless(FUSE_USABLE, "this user cannot open /dev/fuse: no folders can be mounted")
class FolderTest(sc.ServiceTest):
    def setUp(self):
        super().setUp()
        self.children = []

    def tearDown(self):
        for child in self.children:
            if child.poll() is None:
                child.kill()
                child.wait(WAIT)
        drives = os.path.join(self.tmp, "drives")
        if os.path.isdir(drives):
            for name in os.listdir(drives):
                folder = os.path.join(drives, name)
                if is_mount(folder):
                    run(["umount", "-l", folder] if os.getuid() == 0
                        else ["fusermount3", "-u", "-z", folder])
        for extra in getattr(self, "bind_mounts", []):
            run(["umount", "-l", extra])
        super().tearDown()

    # --- the program's side of the conversation -------------------------------

    def mount_letter(self, s, h, container, drive, password=b"pw"):
        self.assertEqual(self.mount(h, sc.mount_record(container, password=password,
                                                      drive=drive)), 0)
        letter = chr(65 + drive)
        define = ("%s:\\Device\\vx%s" % (letter, letter)).encode()
        self.assertEqual(h.call(sc.DEFINE, define)[0], 0)
        folder = os.path.join(s.drives, letter)
        self.assertTrue(is_mount(folder))
        return folder

    def lock_and_dismount(self, s, letter):
        """Two passes of 16 lock attempts with one second between them."""
        for attempt_pass in range(2):
            for _ in range(16):
                d = sc.Handle(s.socket, "\\\\.\\%s:" % letter)
                if d.result != 0:
                    return 1
                result, _ = d.call(sc.LOCK_VOLUME)
                if result == 0:
                    d.call(sc.DISMOUNT_VOLUME)
                    d.call(sc.RELEASE)
                    d.close()
                    return 0
                d.close()
                if result != errno.EACCES:
                    return 1
            if attempt_pass == 0:
                time.sleep(1)
        return 14

    def dismount_nt(self, s, h, drive):
        letter = chr(65 + drive)
        status = self.lock_and_dismount(s, letter)
        if status != 0:
            return status
        status = self.dismount(h, drive)
        if status == 0 and h.call(sc.REMOVE, (letter + ":").encode())[0] != 0:
            return 1
        return status

    # --- checks on the container --------------------------------------------------

    def decrypt(self, container, password=b"pw"):
        image = container + ".img"
        run([DECRYPT, container, image], input=password + b"\n", check=True)
        self.addCleanup(lambda: os.path.exists(image) and os.unlink(image))
        return image

    def fsck(self, image):
        r = run(["fsck.fat", "-n", image])
        return r.returncode, r.stdout.decode(errors="replace")

    def hold_open(self, path, mode="rb"):
        child = subprocess.Popen(
            [sys.executable, "-c",
             "import sys,time\nf=open(sys.argv[1], sys.argv[2])\n"
             "print('open', flush=True)\ntime.sleep(600)", path, mode],
            stdout=subprocess.PIPE)
        self.children.append(child)
        self.assertEqual(child.stdout.readline(), b"open\n")
        return child

    def end(self, child):
        child.kill()
        child.wait(WAIT)
        child.stdout.close()

    # --- tests ----------------------------------------------------------------------

    def test_acceptance_road(self):
        container = sc.make_container(self.path("road.vx"), size=8 * 1024 * 1024)
        s = self.start()
        h = s.root_handle()
        folder = self.mount_letter(s, h, container, 5)
        st = os.stat(folder)
        self.assertEqual((st.st_uid, st.st_mode & 0o777), (os.getuid(), 0o700))

        src = self.path("src")
        os.makedirs(os.path.join(src, "tree", "inner"))
        rng = random.Random(7)
        files = {
            "empty": b"",
            "one": b"x",
            "big.bin": bytes(rng.getrandbits(8) for _ in range(3 * 1024 * 1024 + 123)),
            "a rather long file name that FAT keeps in its long entries.text": b"long",
            "Größe – ñandú ✓.txt": "non-ASCII".encode(),
        }
        for name, data in files.items():
            with open(os.path.join(src, name), "wb") as f:
                f.write(data)
        for n in range(5):
            with open(os.path.join(src, "tree", "inner", "t%d" % n), "wb") as f:
                f.write(b"tree %d" % n)
        for name in files:
            self.assertEqual(run(["cp", os.path.join(src, name), folder]).returncode, 0, name)
        self.assertEqual(run(["cp", "-r", os.path.join(src, "tree"), folder]).returncode, 0)

        listing = run(["ls", "-l", folder])
        self.assertEqual(listing.returncode, 0)
        for name, data in files.items():
            inside = os.path.join(folder, name)
            self.assertEqual(run(["cmp", os.path.join(src, name), inside]).returncode, 0, name)
            self.assertEqual(run(["cat", inside]).stdout, data)
            st = os.stat(inside)
            self.assertEqual((st.st_mode & 0o777, st.st_size), (0o600, len(data)))
        self.assertEqual(run(["diff", "-r", os.path.join(src, "tree"),
                              os.path.join(folder, "tree")]).returncode, 0)

        self.assertEqual(run(["mkdir", "-p", os.path.join(folder, "a", "b", "c")]).returncode, 0)
        self.assertEqual(run(["mv", os.path.join(folder, "one"),
                              os.path.join(folder, "a", "b", "c", "moved")]).returncode, 0)
        self.assertFalse(os.path.exists(os.path.join(folder, "one")))
        many = os.path.join(folder, "many")
        os.mkdir(many)
        for n in range(300):
            with open(os.path.join(many, "file %03d.txt" % n), "wb") as f:
                f.write(b"%d" % n)
        self.assertEqual(len(os.listdir(many)), 300)
        self.assertEqual(run(["rm", "-r", many]).returncode, 0)
        self.assertFalse(os.path.exists(many))
        # A name differing only in case is the same FAT name; look-ups are
        # exact.
        with self.assertRaises(FileExistsError):
            open(os.path.join(folder, "EMPTY"), "xb")
        self.assertFalse(os.path.exists(os.path.join(folder, "EMPTY")))

        df = run(["df", "-B1", "--output=size,avail", folder])
        self.assertEqual(df.returncode, 0)
        size, avail = map(int, df.stdout.decode().split()[2:4])
        sv = os.statvfs(folder)
        self.assertEqual(size, sv.f_blocks * sv.f_frsize)
        self.assertGreater(size, 7 * 1024 * 1024)
        self.assertLess(avail, size - 3 * 1024 * 1024)

        d = sc.Handle(s.socket, "\\\\.\\F:")
        self.assertEqual(d.call(sc.SET_LABEL, b"Road Test")[0], 0)
        d.close()

        # A file held open: both passes of lock attempts are refused.
        holder = self.hold_open(os.path.join(folder, "big.bin"))
        self.assertEqual(self.dismount_nt(s, h, 5), 14)
        self.assertTrue(is_mount(folder))
        self.assertEqual(run(["cat", os.path.join(folder, "a", "b", "c", "moved")]).stdout, b"x")
        self.end(holder)

        # The kernel's release comes a moment after the close: the second
        # pass covers it.
        self.assertEqual(self.dismount_nt(s, h, 5), 0)
        self.assertEqual(h.call(sc.LETTERS), (0, b""))
        self.assertFalse(os.path.exists(folder))
        self.assertEqual(self.list(h)[0], 0)
        self.assertEqual(s.stop(), 0)

        image = self.decrypt(container)
        code, out = self.fsck(image)
        self.assertEqual(code, 0, out)
        mdir = run(["mdir", "-b", "-/", "-i", image, "::"], env=MTOOLS_ENV)
        self.assertEqual(mdir.returncode, 0)
        names = {line.split("::/", 1)[1] for line in mdir.stdout.decode().splitlines()}
        expected = set(files) - {"one"} | {"tree/", "tree/inner/", "a/", "a/b/", "a/b/c/",
                                           "a/b/c/moved"} | {
            "tree/inner/t%d" % n for n in range(5)}
        self.assertEqual(names, expected)
        for name, data in files.items():
            if name == "one":
                continue
            out = self.path("out.bin")
            r = run(["mcopy", "-n", "-i", image, "::/" + name, out], env=MTOOLS_ENV)
            self.assertEqual(r.returncode, 0, r.stderr)
            with open(out, "rb") as f:
                self.assertEqual(f.read(), data, name)
            os.unlink(out)
        label = run(["fatlabel", image])
        self.assertEqual(label.stdout.decode().strip(), "ROAD TEST")

    def test_a_shell_inside_the_folder_keeps_it_until_it_leaves(self):
        container = sc.make_container(self.path("shell.vx"))
        s = self.start()
        h = s.root_handle()
        folder = self.mount_letter(s, h, container, 6)
        with open(os.path.join(folder, "kept"), "wb") as f:
            f.write(b"kept")
        shell = subprocess.Popen(["sh", "-c", "read x"], cwd=folder, stdin=subprocess.PIPE)
        self.children.append(shell)
        self.assertEqual(self.dismount_nt(s, h, 6), 7)
        self.assertTrue(is_mount(folder))
        with open(os.path.join(folder, "kept"), "rb") as f:
            self.assertEqual(f.read(), b"kept")
        shell.stdin.close()
        shell.wait(WAIT)
        self.assertEqual(self.dismount_nt(s, h, 6), 0)
        self.assertFalse(os.path.exists(folder))
        self.assertEqual(s.stop(), 0)
        self.assertEqual(self.fsck(self.decrypt(container))[0], 0)

    def test_no_plaintext_reaches_any_disk_file(self):
        home = self.path("box")
        os.makedirs(home)
        container = sc.make_container(os.path.join(home, "secret.vx"), size=256 * 1024)
        s = self.start()
        h = s.root_handle()
        folder = self.mount_letter(s, h, container, 7)
        marker = os.urandom(16).hex().encode()
        with open(os.path.join(folder, "note.txt"), "wb") as f:
            f.write(b"begin " + marker + b" end" + os.urandom(5000))

        def plaintext_anywhere():
            hits = []
            for top in (home, s.run, s.drives):
                for base, dirs, names in os.walk(top):
                    # The mounted folder itself shows the plaintext.
                    dirs[:] = [d for d in dirs if not is_mount(os.path.join(base, d))]
                    for name in names:
                        path = os.path.join(base, name)
                        try:
                            with open(path, "rb") as f:
                                if marker in f.read():
                                    hits.append(path)
                        except OSError:
                            pass
            return hits

        time.sleep(0.2)
        self.assertEqual(plaintext_anywhere(), [])
        self.assertEqual(self.dismount_nt(s, h, 7), 0)
        self.assertEqual(s.stop(), 0)
        self.assertEqual(plaintext_anywhere(), [])
        self.assertNotIn(marker, s.output().encode())

    def test_two_containers_and_one_stored_inside_another(self):
        first = sc.make_container(self.path("one.vx"), size=4 * 1024 * 1024)
        second = sc.make_container(self.path("two.vx"), size=4 * 1024 * 1024, password=b"p2")
        s = self.start()
        h = s.root_handle()
        a = self.mount_letter(s, h, first, 3)
        b = self.mount_letter(s, h, second, 4, password=b"p2")
        os.makedirs(os.path.join(a, "top", "sub"))
        for n in range(20):
            with open(os.path.join(a, "top", "sub", "f%d" % n), "wb") as f:
                f.write(os.urandom(1000 * n))
        self.assertEqual(run(["cp", "-r", os.path.join(a, "top"), b]).returncode, 0)
        self.assertEqual(run(["diff", "-r", os.path.join(a, "top"),
                              os.path.join(b, "top")]).returncode, 0)

        # A container stored inside a mounted volume is refused.
        inner = os.path.join(a, "inner.vx")
        sc.make_container(inner, size=64 * 1024)
        self.assertEqual(self.mount(h, sc.mount_record(inner, drive=9)), 35)

        self.assertEqual(self.dismount_nt(s, h, 3), 0)
        self.assertEqual(self.dismount_nt(s, h, 4), 0)
        self.assertEqual(s.stop(), 0)
        self.assertEqual(self.fsck(self.decrypt(first))[0], 0)
        self.assertEqual(self.fsck(self.decrypt(second, b"p2"))[0], 0)

    def test_a_killed_service_leaves_no_mount_and_a_repairable_volume(self):
        container = sc.make_container(self.path("killed.vx"))
        s = self.start(args=["--drives", os.path.join(self.tmp, "drives"),
                             "--flush-seconds", "1"])
        h = s.root_handle()
        folder = self.mount_letter(s, h, container, 8)
        with open(os.path.join(folder, "before"), "wb") as f:
            f.write(b"written before the kill")
        time.sleep(1.5)  # the periodic flush
        s.proc.kill()
        s.proc.wait(WAIT)
        wait_until(lambda: not is_mount(folder), "the folder to be unmounted")

        code, out = self.fsck(self.decrypt(container))
        for line in filter(None, out.splitlines()[1:]):
            self.assertTrue(any(ok in line for ok in (
                "Dirty bit", "dirty bit", "unused", "Reclaim", "lost", "Free cluster",
                "Leaving filesystem unchanged", "files,", "Automatically removing", "Checking",
                "boot sector", "Not automatically fixing", "Starting check", "Checking file",
                "FATs differ")), line)
        self.assertNotIn("FATs differ", out)

        s = self.start()
        h = s.root_handle()
        folder = self.mount_letter(s, h, container, 8)
        with open(os.path.join(folder, "before"), "rb") as f:
            self.assertEqual(f.read(), b"written before the kill")
        self.assertEqual(self.dismount_nt(s, h, 8), 0)
        self.assertEqual(s.stop(), 0)

    def test_a_stale_mount_left_behind_is_cleared_by_the_next_start(self):
        container = sc.make_container(self.path("stale.vx"))
        s = self.start()
        h = s.root_handle()
        folder = self.mount_letter(s, h, container, 9)
        # The unmounting helper dies first, so nothing takes the mount away.
        helpers = helpers_of(folder)
        self.assertEqual(len(helpers), 1)
        for pid in helpers:
            os.kill(pid, signal.SIGKILL)
        s.proc.kill()
        s.proc.wait(WAIT)
        with self.assertRaises(OSError) as raised:
            os.listdir(folder)
        self.assertEqual(raised.exception.errno, errno.ENOTCONN)
        self.assertEqual(len(mounts_in(s.drives)), 1)

        # The next start clears it before anything is mounted.
        s = self.start()
        wait_until(lambda: "stale mount" in s.output(), "the stale mount to be noticed")
        self.assertEqual(mounts_in(s.drives), [])
        h = s.root_handle()
        folder = self.mount_letter(s, h, container, 9)
        self.assertEqual(self.dismount_nt(s, h, 9), 0)
        self.assertEqual(s.stop(), 0)

    def test_a_dismount_leaves_no_process_of_its_mount_behind(self):
        container = sc.make_container(self.path("cycles.vx"))
        s = self.start()
        h = s.root_handle()
        for cycle in range(3):
            folder = self.mount_letter(s, h, container, 13)
            self.assertEqual(len(helpers_of(folder)), 1, "cycle %d" % cycle)
            self.assertEqual(self.dismount_nt(s, h, 13), 0)
            self.assertEqual(helpers_of(folder, s.proc.pid), [], "cycle %d" % cycle)
            self.assertEqual(mounts_in(s.drives), [], "cycle %d" % cycle)
        self.assertEqual(s.stop(), 0)

    def test_sigterm_with_a_file_open_keeps_what_was_written(self):
        container = sc.make_container(self.path("term.vx"))
        s = self.start()
        h = s.root_handle()
        folder = self.mount_letter(s, h, container, 10)
        with open(os.path.join(folder, "data"), "wb") as f:
            f.write(b"before the stop")
        holder = self.hold_open(os.path.join(folder, "data"))
        self.assertEqual(s.stop(), 0)
        wait_until(lambda: not is_mount(folder), "the folder to be detached")
        self.end(holder)
        image = self.decrypt(container)
        code, out = self.fsck(image)
        self.assertEqual(code, 0, out)
        r = run(["mtype", "-i", image, "::/data"], env=MTOOLS_ENV)
        self.assertEqual(r.stdout, b"before the stop")

    def test_unmounted_from_outside_then_dismounted(self):
        container = sc.make_container(self.path("outside.vx"))
        s = self.start()
        h = s.root_handle()
        folder = self.mount_letter(s, h, container, 11)
        with open(os.path.join(folder, "f"), "wb") as f:
            f.write(b"outside")
        self.assertEqual(run(["fusermount3", "-u", folder]).returncode, 0)
        wait_until(lambda: "unmounted from outside" in s.output(), "the service to notice")
        self.assertEqual(self.list(h)[0], 1 << 11)
        self.assertEqual(self.dismount_nt(s, h, 11), 0)
        self.assertFalse(os.path.exists(folder))
        self.assertEqual(s.stop(), 0)
        image = self.decrypt(container)
        self.assertEqual(self.fsck(image)[0], 0)
        self.assertEqual(run(["mtype", "-i", image, "::/f"], env=MTOOLS_ENV).stdout, b"outside")

    def test_a_read_only_container_mounts_read_only(self):
        store = self.path("store")
        os.makedirs(store)
        container = sc.make_container(os.path.join(store, "ro.vx"))
        s = self.start()
        h = s.root_handle()
        folder = self.mount_letter(s, h, container, 12)
        with open(os.path.join(folder, "inside"), "wb") as f:
            f.write(b"read me")
        self.assertEqual(self.dismount_nt(s, h, 12), 0)
        if os.getuid() == 0:
            # root passes every access test: the file is reached through a
            # read-only bind mount instead.
            view = self.path("view")
            os.makedirs(view)
            self.assertEqual(run(["mount", "--bind", "-o", "ro", store, view]).returncode, 0)
            self.bind_mounts = [view]
            container = os.path.join(view, "ro.vx")
        else:
            os.chmod(container, 0o444)
        folder = self.mount_letter(s, h, container, 12)
        with open(os.path.join(folder, "inside"), "rb") as f:
            self.assertEqual(f.read(), b"read me")
        self.assertEqual(os.stat(os.path.join(folder, "inside")).st_mode & 0o777, 0o400)
        for attempt in (lambda: open(os.path.join(folder, "new"), "wb"),
                        lambda: open(os.path.join(folder, "inside"), "ab"),
                        lambda: os.mkdir(os.path.join(folder, "d"))):
            with self.assertRaises(OSError) as raised:
                attempt()
            self.assertIn(raised.exception.errno, (errno.EROFS, errno.EACCES))
        with self.assertRaises(OSError) as raised:
            os.mkdir(os.path.join(folder, "d"))
        self.assertEqual(raised.exception.errno, errno.EROFS)
        self.assertEqual(self.dismount_nt(s, h, 12), 0)
        self.assertEqual(s.stop(), 0)


def load_tests(loader, tests, pattern):
    # Only the tests written here: the service's own run in their own file.
    own = sorted(name for name in FolderTest.__dict__ if name.startswith("test_"))
    return unittest.TestSuite(FolderTest(name) for name in own)

if __name__ == "__main__":
    unittest.main(verbosity=2)
