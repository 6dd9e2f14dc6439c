#!/usr/bin/env python3
"""The velmorex program as a user starts it: offscreen, in temporary XDG
folders, from the build's bin folder with the driver and its companion
beside it. Usage: program_test.py VELMOREX"""
import os
import signal
import sqlite3
import subprocess
import sys
import tempfile
import time
import unittest

VELMOREX = sys.argv[1]
del sys.argv[1:2]
WAIT = 60.0  # seconds any single wait may take


class Program(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="velmorex-program-")
        run = os.path.join(self.dir, "run")
        os.mkdir(run, 0o700)
        self.env = dict(os.environ)
        self.env.update({
            "QT_QPA_PLATFORM": "offscreen",
            "HOME": self.dir,
            "XDG_CONFIG_HOME": os.path.join(self.dir, "config"),
            "XDG_DATA_HOME": os.path.join(self.dir, "data"),
            "XDG_RUNTIME_DIR": run,
        })
        self.env.pop("DISPLAY", None)
        self.env.pop("WAYLAND_DISPLAY", None)
        self.pids = os.path.join(run, "velmorex")

    def tearDown(self):
        # The stand-ins the program started, by their pid files.
        for name in ("vx_nt4", "vxservice"):
            path = os.path.join(self.pids, name + ".pid")
            try:
                with open(path) as f:
                    pid = int(f.read().split()[0])
                os.kill(pid, signal.SIGTERM)
                for _ in range(int(WAIT * 10)):
                    os.kill(pid, 0)
                    time.sleep(0.1)
            except (OSError, ValueError):
                pass
        subprocess.run(["rm", "-rf", self.dir], check=False)

    def run_program(self, *args):
        return subprocess.run([VELMOREX, *args], env=self.env, capture_output=True, timeout=WAIT)

    def start(self, *args):
        return subprocess.Popen([VELMOREX, *args], env=self.env, stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT)

    def wait_for(self, predicate, what):
        deadline = time.monotonic() + WAIT
        while time.monotonic() < deadline:
            if predicate():
                return
            time.sleep(0.1)
        self.fail("waited in vain for " + what)

    def stored(self):
        """Every text of the settings store, for looking values up."""
        path = os.path.join(self.dir, "config", "settings-store")
        found = []
        for root, _, files in os.walk(path):
            for f in files:
                if f.endswith(("-wal", "-shm", "-journal")):
                    continue
                con = sqlite3.connect(os.path.join(root, f))
                found += [line for line in con.iterdump()]
                con.close()
        return "\n".join(found)

    def test_a_plain_argument_ends_with_255(self):
        result = self.run_program("box.vx")
        self.assertEqual(result.returncode, 255, result.stderr)

    def test_first_start_installs_the_stand_ins_and_sigterm_saves_and_ends_with_0(self):
        program = self.start()
        try:
            self.wait_for(lambda: os.path.exists(os.path.join(self.pids, "vx_nt4.pid")) and
                          os.path.exists(os.path.join(self.pids, "vxservice.pid")),
                          "the stand-ins' pid files")
            autostart = os.path.join(self.dir, "config", "autostart", "velmora.desktop")
            self.wait_for(lambda: os.path.exists(autostart), "the autostart entry")
            with open(autostart) as f:
                entry = f.read()
            self.assertIn("/T", entry)
            # Running, with its settings not yet written.
            time.sleep(1.0)
            self.assertIsNone(program.poll())
            self.assertNotIn("iAutoDismountTime", self.stored())
            program.send_signal(signal.SIGTERM)
            self.assertEqual(program.wait(timeout=WAIT), 0)
        finally:
            if program.poll() is None:
                program.kill()
                program.wait()
        output = program.stdout.read().decode(errors="replace")
        program.stdout.close()
        self.assertNotIn("No container device drivers found", output)
        stored = self.stored()
        for name in ("iAutoDismountTime", "bShredZapPasses", "WindowPos", "container0"):
            self.assertIn(name, stored)

        # With the driver running, /U with nothing mounted ends with 0.
        result = self.run_program("/U")
        self.assertEqual(result.returncode, 0, result.stderr)


if __name__ == "__main__":
    unittest.main()
