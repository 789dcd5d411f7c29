#!/usr/bin/python3
"""The remote control driven by a real client: pyvisa (with its pure-Python backend) and
plain sockets against the running program on the simulator, over the loopback.

Usage: remote_pyvisa.py TROLMER_BIN SOURCE_DIR [TestCase.test_name ...]
"""
import csv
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

import pyvisa

BIN = SOURCE = None
LISTENING = "Remote control: SCPI server on "
NO_READING = 9.91e37
POINTS = 401
# The sample bandpass without noise: every pass at the same settings reads the same.
SETUP = ("port_driver=sim\nsim_access_ns=0\ndo_save_traces=0\n"
         "det_cal={src}/examples/trolmdet.cal\nrefline=0\n")
# A run that sweeps until it is told to end.
ENDLESS_KEYS = "<passes:1000000000>\n"
# Every wait of these tests is bounded by this, so a fault fails instead of hanging.
TIMEOUT_S = 30


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Program:
    """The program in a folder of its own, with the remote control on a free port."""

    def __init__(self, extra="", keys=ENDLESS_KEYS, center=10000, span=200, port=None,
                 noise_db=0):
        self.dir = tempfile.mkdtemp(prefix="trolmer_remote_")
        self.port = port or free_port()
        with open(os.path.join(self.dir, "t.set"), "w") as f:
            f.write(SETUP.format(src=SOURCE) + f"center={center}\nspan={span}\n"
                    f"sim_noise_db={noise_db}\n"
                    f"scpi_port={self.port}\n" + extra)
        if keys is not None:
            with open(os.path.join(self.dir, "keys.txt"), "w") as f:
                f.write(keys)
        # Without keys the keyboard is the window's (on the DISPLAY of the caller).
        env = dict(os.environ, TROLMER_KEYS="keys.txt", TROLMER_VIDEO="none")
        if keys is None:
            env = dict(os.environ)
            env.pop("TROLMER_KEYS", None)
            env.pop("TROLMER_VIDEO", None)
        self.proc = subprocess.Popen([BIN, "t.set"], cwd=self.dir, env=env,
                                     stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        self.console = []

    def wait_listening(self):
        """Reads the console up to the server's line: it listens from then on."""
        for line in self.proc.stdout:
            self.console.append(line)
            if line.startswith(LISTENING):
                return True
        return False

    def end(self):
        """Ends the run as a closed terminal would: with everything saved."""
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
        rest, _ = self.proc.communicate(timeout=TIMEOUT_S)
        self.console.append(rest)
        return self.proc.returncode

    def setup_text(self):
        with open(os.path.join(self.dir, "t.set")) as f:
            return f.read()

    def remove(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        self.proc.stdout.close()
        shutil.rmtree(self.dir, ignore_errors=True)


class RemoteTest(unittest.TestCase):
    noise_db = 0
    keys = ENDLESS_KEYS

    def setUp(self):
        self.rm = pyvisa.ResourceManager("@py")
        self.prog = Program(keys=self.keys, noise_db=self.noise_db)
        self.addCleanup(self.prog.remove)
        self.assertTrue(self.prog.wait_listening(), "".join(self.prog.console))
        self.sessions = []

    def tearDown(self):
        for s in self.sessions:
            s.close()
        self.rm.close()

    def open(self):
        s = self.rm.open_resource(f"TCPIP::127.0.0.1::{self.prog.port}::SOCKET",
                                  read_termination="\n", write_termination="\n",
                                  timeout=TIMEOUT_S * 1000)
        self.sessions.append(s)
        return s

    def raw(self):
        s = socket.create_connection(("127.0.0.1", self.prog.port), timeout=TIMEOUT_S)
        return s

    def measure(self, inst):
        """The pass the README's script measures: the bandpass's 1 MHz around 10.7 MHz."""
        inst.write("FREQ:CENT 10.7MHZ;SPAN 1MHZ")
        inst.write("INIT")
        self.assertEqual(inst.query("*OPC?"), "1")


def csv_levels(keys):
    """The levels a keyed run writes with F9 on the setup of the remote pass."""
    prog = Program("", keys, center=10700, span=100)
    try:
        prog.proc.communicate(timeout=TIMEOUT_S)
        with open(os.path.join(prog.dir, "levels.csv")) as f:
            rows = [r for r in csv.reader(line for line in f if not line.startswith("#"))]
        return rows[0], rows[1:]
    finally:
        prog.remove()


class Measurement(RemoteTest):
    def test_levels_of_the_bandpass_equal_the_csv_of_the_same_pass(self):
        inst = self.open()
        self.assertTrue(inst.query("*IDN?").startswith("ZIRVO,Trolmer,0,"))
        self.measure(inst)
        self.assertEqual(float(inst.query("FREQ:CENT?")), 10.7e6)
        self.assertEqual(float(inst.query("FREQ:SPAN?")), 1e6)
        self.assertEqual(int(inst.query("SWE:POIN?")), POINTS)
        ascii_levels = inst.query_ascii_values("TRAC:DATA?")
        freqs = inst.query_ascii_values("FREQ:DATA?")
        inst.write("FORM REAL,32")
        real = inst.query_binary_values("TRAC:DATA?", datatype="f", is_big_endian=True)
        inst.write("FORM:BORD SWAP")
        swapped = inst.query_binary_values("TRAC?", datatype="f", is_big_endian=False)
        header, rows = csv_levels("<passes:2><F9>levels<Enter>")
        self.assertEqual(header[:2], ["frequency_hz", "level_dbm"])
        self.assertEqual(len(rows), POINTS)
        for p, row in enumerate(rows):
            self.assertAlmostEqual(freqs[p], float(row[0]), places=3)
            expected = float(row[1]) if row[1] else NO_READING
            self.assertEqual(ascii_levels[p], expected)
            self.assertAlmostEqual(real[p], expected, delta=abs(expected) * 1e-6 + 1e-6)
            self.assertEqual(swapped[p], real[p])
        # The peak of the bandpass is at its centre.
        peak = max(ascii_levels)
        inst.write("CALC:MARK1:MAX")
        self.assertAlmostEqual(float(inst.query("CALC:MARK1:X?")), 10.7e6, delta=20e3)
        self.assertEqual(float(inst.query("CALC:MARK:Y?")), peak)
        self.assertEqual(inst.query("SYST:ERR?"), '0,"No error"')

    def test_a_remote_change_is_written_back_at_exit(self):
        inst = self.open()
        inst.write("FREQ:CENT 10.6MHZ;SPAN 500KHZ")
        self.assertEqual(inst.query("*OPC?"), "1")
        inst.close()
        self.sessions.remove(inst)
        self.assertEqual(self.prog.end(), 0)
        text = self.prog.setup_text()
        self.assertIn("center=10600.000000\n", text)
        self.assertIn("span=50.000000\n", text)

    def test_a_log_sweep_from_centre_0_completes_without_levels(self):
        inst = self.open()
        self.measure(inst)
        inst.write("SWE:SPAC LOG;:FREQ:CENT 0")
        self.assertEqual(inst.query("*OPC?"), "1")
        self.assertEqual(inst.query_ascii_values("TRAC?"), [NO_READING] * POINTS)
        self.assertEqual(inst.query("SYST:ERR?"), '0,"No error"')


    def test_each_setting_command_is_read_back(self):
        inst = self.open()
        for command, query, reply in SETTING_COMMANDS:
            inst.write(command)
            self.assertEqual(inst.query(query), reply, command)
        # The band search keeps the peak search between markers 1 and 2: the bandpass's
        # peak at 10.7 MHz lies outside.
        self.measure(inst)
        inst.write("CALC:MARK1:X 10.55MHZ;:CALC:MARK2:X 10.6MHZ;:CALC:MARK:BAND ON")
        inst.write("CALC:MARK3:MAX")
        self.assertLessEqual(float(inst.query("CALC:MARK3:X?")), 10.6e6)
        inst.write("CALC:MARK:BAND OFF;:CALC:MARK3:MAX")
        self.assertAlmostEqual(float(inst.query("CALC:MARK3:X?")), 10.7e6, delta=20e3)
        # The bandpass's figures: its centre at the peak, the -3 dB width inside the -6 dB.
        figures = inst.query_ascii_values("CALC:FILT:DATA?")
        self.assertEqual(len(figures), 9)
        self.assertAlmostEqual(figures[0], 10.7e6, delta=50e3)
        self.assertLess(figures[1], figures[2])


# Commands of the additions' settings: each sent, then read back.
SETTING_COMMANDS = [
    ("CALC:HOLD MAX", "CALC:HOLD?", "MAX"),
    ("CALCULATE:HOLD:MODE MINIMUM", "CALC:HOLD:MODE?", "MIN"),
    ("CALC:HOLD OFF", "CALC:HOLD?", "OFF"),
    ("CALC:HOLD:CLE", "SYST:ERR?", '0,"No error"'),
    ("CALC:MARK:BAND ON", "CALC:MARK:BAND?", "1"),
    ("CALC:MARK:BAND:STAT OFF", "CALC:MARK:BAND:STAT?", "0"),
    ("AVER:COUN 4", "SENS:AVER:COUN?", "4"),
    ("AVER OFF", "AVER?", "0"),
    ("SENS:AVER:STAT ON", "AVER:COUN?", "4"),
    ("AVER:COUN 1", "AVER:STAT?", "0"),
    ("CALC:MATH:NORM 1", "SYST:ERR?", '-221,"Settings conflict"'),  # memory 1 holds nothing
    ("CALC:MATH:NORM 0", "CALC:MATH:NORM?", "0"),
    ("CALC:FILT NOTCH", "CALC:FILT?", "NOTC"),
    ("CALC:FILT:STAT OFF", "CALC:FILT:STAT?", "OFF"),
    ("CALC:FILT PEAK", "CALC:FILT?", "PEAK"),
]


class Hold(RemoteTest):
    # With noise every pass reads differently: a pass that stays is one that was not swept.
    noise_db = 1

    def test_a_hold_keeps_its_pass_until_initiated(self):
        inst = self.open()
        inst.write("INIT:CONT OFF")
        inst.write("FREQ:CENT 10.7MHZ;SPAN 1MHZ;:INIT")
        self.assertEqual(inst.query("*OPC?"), "1")
        self.assertEqual(inst.query("INIT:CONT?"), "0")
        held = inst.query("TRAC?")
        # Round trips enough for many passes of a running sweep.
        for _ in range(200):
            inst.query("*STB?")
        self.assertEqual(inst.query("TRAC?"), held)
        # INIT sweeps one new pass and holds again; so does a change.
        inst.write("INIT")
        self.assertEqual(inst.query("*OPC?"), "1")
        second = inst.query("TRAC?")
        self.assertNotEqual(second, held)
        inst.write("FREQ:CENT 10.7MHZ")
        self.assertEqual(inst.query("*OPC?"), "1")
        self.assertNotEqual(inst.query("TRAC?"), second)
        # Running again, passes follow each other.
        inst.write("INIT:CONT ON")
        self.assertEqual(inst.query("*OPC?"), "1")
        first = inst.query("TRAC?")
        inst.write("INIT")
        self.assertEqual(inst.query("*OPC?"), "1")
        self.assertNotEqual(inst.query("TRAC?"), first)

    def test_the_hold_trace_holds_the_highest_level_of_each_point(self):
        inst = self.open()
        # Off, or cleared and holding no pass yet, it has no levels.
        self.assertEqual(inst.query_ascii_values("TRAC? HOLD"), [NO_READING] * POINTS)
        inst.write("CALC:HOLD MAX;:FREQ:CENT 10.7MHZ;SPAN 1MHZ")
        self.assertEqual(inst.query("*OPC?"), "1")
        passes = []
        for _ in range(3):
            inst.write("INIT")
            self.assertEqual(inst.query("*OPC?"), "1")
            passes.append(inst.query_ascii_values("TRAC?"))
        held = inst.query_ascii_values("TRAC? HOLD")
        for p in range(POINTS):
            self.assertGreaterEqual(held[p], max(levels[p] for levels in passes), p)
        self.assertEqual(inst.query_ascii_values("CALC:HOLD:CLE;:TRAC? HOLD"),
                         [NO_READING] * POINTS)


class Normalize(RemoteTest):
    # Memory 1 stores a pass of the setup's own settings, then the sweep runs on.
    keys = "<passes:2><F1><passes:1000000000>\n"

    def test_normalised_to_a_stored_memory_a_pass_reads_0_db(self):
        inst = self.open()
        while inst.query("TRAC? MEM1").startswith("9.91E37"):
            inst.write("INIT")
            self.assertEqual(inst.query("*OPC?"), "1")
        inst.write("CALC:MATH:NORM 1;:INIT")
        self.assertEqual(inst.query("*OPC?"), "1")
        self.assertEqual(inst.query("CALC:MATH:NORM?"), "1")
        levels = inst.query_ascii_values("TRAC?")
        self.assertEqual(max(abs(v) for v in levels if v != NO_READING), 0.0)
        self.assertEqual(inst.query("SYST:ERR?"), '0,"No error"')


XVFB = "/usr/bin/Xvfb"
XDOTOOL = "/usr/bin/xdotool"


class Display:
    """A virtual X server of the test's own, on the display number it chooses itself."""

    def __init__(self):
        self.server = None
        self.number = None
        for _ in range(10):  # servers started at one moment can race for a number
            read, write = os.pipe()
            server = subprocess.Popen([XVFB, "-displayfd", str(write), "-noreset", "-screen",
                                       "0", "1024x768x24", "-nolisten", "tcp"],
                                      pass_fds=(write,), stderr=subprocess.DEVNULL)
            os.close(write)
            with os.fdopen(read) as f:
                line = f.readline()
            if line.strip().isdigit():
                self.server, self.number = server, int(line)
                return
            server.kill()
            server.wait()

    def stop(self):
        if self.server:
            self.server.terminate()
            self.server.wait()


class LocalUser(RemoteTest):
    """The program in its window, where the keys are the local user's, typed with xdotool."""
    noise_db = 1

    def setUp(self):
        self.assertTrue(os.access(XVFB, os.X_OK) and os.access(XDOTOOL, os.X_OK),
                        "./scripts/prepare.sh installs Xvfb and xdotool")
        self.display = Display()
        self.addCleanup(self.display.stop)
        self.assertIsNotNone(self.display.number, "Xvfb did not start")
        self.env = dict(os.environ, DISPLAY=f":{self.display.number}")
        os.environ["DISPLAY"] = self.env["DISPLAY"]
        self.addCleanup(os.environ.pop, "DISPLAY")
        self.rm = pyvisa.ResourceManager("@py")
        self.prog = Program("title=start\n", keys=None, noise_db=self.noise_db)
        self.addCleanup(self.prog.remove)
        self.assertTrue(self.prog.wait_listening(), "".join(self.prog.console))
        self.sessions = []
        found = subprocess.run([XDOTOOL, "search", "--sync", "--onlyvisible", "--name",
                                "^trolmer$"], env=self.env, capture_output=True, text=True,
                               timeout=TIMEOUT_S)
        self.window = found.stdout.split("\n")[0]
        self.assertTrue(self.window, "the window did not come up")

    def type(self, *keys):
        subprocess.run([XDOTOOL, "windowfocus", "--sync", self.window, "key"] + list(keys),
                       env=self.env, check=True, timeout=TIMEOUT_S)

    def wait_stopped(self, inst):
        """Waits until the sweep stands: with noise a pass that stays is one not swept."""
        while True:
            first = inst.query("TRAC?")
            for _ in range(50):
                inst.query("*STB?")
            if inst.query("TRAC?") == first:
                return first

    def test_a_remote_change_ends_a_pause_as_a_command_key_does(self):
        inst = self.open()
        self.assertEqual(inst.query("*OPC?"), "1")
        self.type("space")
        paused = self.wait_stopped(inst)
        # A marker keeps the pause, as its key does.
        inst.write("CALC:MARK1:MAX")
        for _ in range(50):
            inst.query("*STB?")
        self.assertEqual(inst.query("TRAC?"), paused)
        inst.write("FREQ:CENT 10.7MHZ")
        self.assertEqual(inst.query("*OPC?"), "1")
        swept = inst.query("TRAC?")
        self.assertNotEqual(swept, paused)
        # The sweep runs on.
        inst.write("INIT")
        self.assertEqual(inst.query("*OPC?"), "1")
        self.assertNotEqual(inst.query("TRAC?"), swept)

    def test_at_a_prompt_changes_wait_until_it_ends_and_queries_are_answered(self):
        held, other = self.open(), self.open()
        self.assertEqual(held.query("*OPC?"), "1")
        self.type("t")
        self.wait_stopped(other)
        held.write("FREQ:CENT?;:FREQ:CENT 10.6MHZ;:FREQ:CENT?")
        self.assertTrue(other.query("*IDN?").startswith("ZIRVO,Trolmer,0,"))
        self.assertEqual(float(other.query("FREQ:CENT?")), 10e6)
        self.assertEqual(other.query("*OPC?"), "1")
        # The title typed ends the prompt; the change waiting for it runs, its line whole.
        self.type("x", "Return")
        self.assertEqual(held.read(), "10000000.000;10600000.000")
        self.assertEqual(float(other.query("FREQ:CENT?")), 10.6e6)
        self.assertEqual(held.query("*OPC?"), "1")
        self.type("Escape")
        self.assertEqual(self.prog.proc.wait(timeout=TIMEOUT_S), 0)
        text = self.prog.setup_text()
        self.assertIn("title=x\n", text)
        self.assertIn("center=10600.000000\n", text)


ERRORS = [
    ("*IDN", -100), ("FREQ:CENT 1,,2", -102), ("FREQ:CENT ON", -104), ("*CLS 1", -108),
    ("FREQ:CENT", -109), ("FREQ:CENTRE 1", -113), ("FREQ:CENT 1 VOLT", -131),
    ("CALC:LIM:STAT ON", -221), ("FREQ:CENT -1", -222),
]


class Errors(RemoteTest):
    def test_each_error_code_is_queued_and_read_back(self):
        inst = self.open()
        for line, code in ERRORS:
            inst.write(line)
            reply = inst.query("SYST:ERR?")
            self.assertTrue(reply.startswith(f"{code},\""), (line, reply))
        self.assertEqual(inst.query("SYST:ERR:COUN?"), "0")
        # Too much data: a line beyond 64 KiB, and the client goes on.
        inst.write("*IDN?" + " " * (64 * 1024 + 16))
        self.assertTrue(inst.query("SYST:ERR?").startswith('-223,"Too much data"'))
        for _ in range(20):
            inst.write("FOO")
        self.assertEqual(inst.query("SYST:ERR:COUN?"), "16")
        for _ in range(15):
            inst.query("SYST:ERR?")
        self.assertTrue(inst.query("SYST:ERR?").startswith("-350,"))


class Clients(RemoteTest):
    def test_four_clients_each_with_their_own_queue_and_a_fifth_refused(self):
        insts = [self.open() for _ in range(4)]
        for n, inst in enumerate(insts):
            inst.write(f"*ESE {n + 1}")
            inst.write("FOO" if n % 2 else "*CLS")
        fifth = self.raw()
        self.assertEqual(fifth.recv(16), b"")  # closed at once
        fifth.close()
        for _ in range(20):
            for n, inst in enumerate(insts):
                self.assertEqual(inst.query("*ESE?"), str(n + 1))
        for n, inst in enumerate(insts):
            self.assertEqual(inst.query("SYST:ERR:COUN?"), "1" if n % 2 else "0")
        # Replies in one stream each, never mixed: pipelined queries come back in order.
        for inst in insts:
            inst.write(";".join(["*ESE?", "TRAC?", "*ESE?"]))
        for n, inst in enumerate(insts):
            parts = inst.read().split(";")
            self.assertEqual((parts[0], parts[-1]), (str(n + 1), str(n + 1)))
            self.assertEqual(len(parts[1].split(",")), POINTS)

    def test_a_client_that_never_reads_is_dropped_and_the_others_go_on(self):
        inst = self.open()
        hog = self.raw()
        hog.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        lines = b"TRAC?\n" * 200
        sent = 0
        try:
            for _ in range(20):
                hog.sendall(lines)
                sent += 200
        except OSError:
            pass  # dropped while it still sent
        self.assertEqual(inst.query("*ESE?"), "0")
        # Its connection ends once the replies it did not read pass the limit.
        received = 0
        try:
            while True:
                chunk = hog.recv(1 << 16)
                if not chunk:
                    break
                received += len(chunk)
        except ConnectionResetError:
            pass
        self.assertLess(received, sent * POINTS * 6)
        hog.close()
        self.measure(inst)

    def test_a_line_that_never_ends_stalls_nothing(self):
        inst = self.open()
        partial = self.raw()
        partial.sendall(b"*IDN")
        # The sweep goes on: a new pass completes while the line waits.
        self.measure(inst)
        partial.sendall(b"?\n")
        self.assertTrue(partial.recv(100).startswith(b"ZIRVO,Trolmer"))
        partial.close()

    def test_a_thousand_connects_with_the_sweep_running(self):
        for n in range(1000):
            s = self.raw()
            if n % 10 == 0:
                s.sendall(b"*IDN?\n")
                if n % 20 == 0:
                    self.assertTrue(s.recv(100).startswith(b"ZIRVO"))
            s.close()
        inst = self.open()
        self.measure(inst)
        self.assertEqual(inst.query("SYST:ERR?"), '0,"No error"')


class Classic(unittest.TestCase):
    def test_classic_has_no_server(self):
        prog = Program("classic=1\n", "<passes:3>\n")
        try:
            out, _ = prog.proc.communicate(timeout=TIMEOUT_S)
            self.assertEqual(prog.proc.returncode, 0)
            self.assertNotIn(LISTENING, out)
        finally:
            prog.remove()

    def test_an_address_it_cannot_listen_on_ends_the_start(self):
        with socket.socket() as taken:
            taken.bind(("127.0.0.1", 0))
            taken.listen()
            prog = Program("", "<passes:3>\n", port=taken.getsockname()[1])
            try:
                out, _ = prog.proc.communicate(timeout=TIMEOUT_S)
                self.assertEqual(prog.proc.returncode, 3)
                self.assertIn("cannot listen on 127.0.0.1", out)
            finally:
                prog.remove()


if __name__ == "__main__":
    BIN, SOURCE = sys.argv[1], sys.argv[2]
    unittest.main(argv=[sys.argv[0], "-v"] + sys.argv[3:])
