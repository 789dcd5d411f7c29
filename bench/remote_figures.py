#!/usr/bin/python3
"""The remote control's figures, against the program on the simulator paced as a real
printer port (sim_access_ns 1000):
- the TRAC:DATA? round trip from pyvisa on the loopback, ASCII and REAL,32 (median, 90 %);
- what a connected idle client and a client polling *OPC? in a loop cost a pass, against
  no client, side by side in one run: scripted runs of PASSES passes, the conditions taking
  turns, each run's time from its start to its end.

Usage: bench/remote_figures.py [BUILD_DIR] [PASSES] [ROUNDS]
"""
import os
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

import pyvisa

build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
passes = int(sys.argv[2]) if len(sys.argv) > 2 else 100
rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 3
source = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
LISTENING = "Remote control: SCPI server on "
QUERIES = 500


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def start(work, keys):
    port = free_port()
    with open(os.path.join(work, "t.set"), "w") as f:
        f.write("port_driver=sim\nsim_access_ns=1000\ndo_save_traces=0\n"
                f"det_cal={source}/examples/trolmdet.cal\ncenter=10700\nspan=100\n"
                f"scpi_port={port}\n")
    with open(os.path.join(work, "keys.txt"), "w") as f:
        f.write(keys)
    env = dict(os.environ, TROLMER_KEYS="keys.txt", TROLMER_VIDEO="none")
    proc = subprocess.Popen([os.path.join(build, "trolmer"), "t.set"], cwd=work, env=env,
                            stdout=subprocess.PIPE, text=True)
    for line in proc.stdout:
        if line.startswith(LISTENING):
            return proc, port
    raise RuntimeError("the server did not start")


def round_trips(work, rm):
    proc, port = start(work, "<passes:1000000000>\n")
    inst = rm.open_resource(f"TCPIP::127.0.0.1::{port}::SOCKET", read_termination="\n",
                            write_termination="\n", timeout=10000)
    inst.write("FREQ:CENT 10.7MHZ;SPAN 1MHZ;:INIT")
    inst.query("*OPC?")
    for fmt, query in (("ASCII", lambda: inst.query("TRAC:DATA?")),
                       ("REAL,32", lambda: inst.query_binary_values(
                           "TRAC:DATA?", datatype="f", is_big_endian=True))):
        inst.write("FORM " + fmt.replace("ASCII", "ASC"))
        times = []
        for _ in range(QUERIES):
            t = time.perf_counter()
            query()
            times.append((time.perf_counter() - t) * 1e3)
        times.sort()
        print(f"TRAC:DATA? {fmt}: median {statistics.median(times):.3f} ms, "
              f"90 % {times[int(len(times) * 0.9)]:.3f} ms over {QUERIES} queries")
    inst.close()
    proc.send_signal(signal.SIGTERM)
    proc.communicate()


def poll_opc(port, stop, answers):
    s = socket.create_connection(("127.0.0.1", port))
    try:
        while not stop.is_set():
            s.sendall(b"*OPC?\n")
            if not s.recv(64):
                break
            answers[0] += 1
    except OSError:
        pass
    s.close()


def timed_run(work, client, answers):
    t0 = time.perf_counter()
    proc, port = start(work, f"<passes:{passes}>\n")
    stop = threading.Event()
    worker = None
    conn = None
    if client == "idle":
        conn = socket.create_connection(("127.0.0.1", port))
    elif client == "polling *OPC?":
        worker = threading.Thread(target=poll_opc, args=(port, stop, answers))
        worker.start()
    proc.communicate()
    t = time.perf_counter() - t0
    stop.set()
    if worker:
        worker.join()
    if conn:
        conn.close()
    return t * 1e3 / passes


work = tempfile.mkdtemp(prefix="trolmer_remote_figures_")
try:
    rm = pyvisa.ResourceManager("@py")
    round_trips(work, rm)
    conditions = ["no client", "idle", "polling *OPC?"]
    times = {c: [] for c in conditions}
    answers = [0]
    for _ in range(rounds):
        for c in conditions:
            times[c].append(timed_run(work, c, answers))
    base = statistics.median(times["no client"])
    for c in conditions:
        m = statistics.median(times[c])
        print(f"{c}: {m:.3f} ms a pass (median of {rounds} runs of {passes} passes), "
              f"{(m - base) / base * 100:+.2f} % against no client, "
              f"{min(times[c]):.3f}-{max(times[c]):.3f} ms in all")
    print(f"the polling client was answered {answers[0] / (rounds * passes):.2f} times a pass")
finally:
    shutil.rmtree(work, ignore_errors=True)
