#!/usr/bin/env python3
"""Load on the network UPS protocol server of kavrinupsd.

kavrinupsd runs against upssim at 1200 baud with a 1 s poll delay and serves
on a free loopback port. First a run without clients, then the same time with
64 clients on loopback, each sending `GET VAR kavrin ups.status` and waiting
for its answer in a loop. Prints requests per second, latency percentiles,
the program's CPU and the poll's wall time in both runs (from upssim's trace:
the first query of a poll to its last, and from poll to poll).

Usage: bench/followers.py [seconds per run] [clients]   (default 30 and 64;
build first: BUILD=<build folder>, default build/)
"""
import asyncio
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

from benchsupport import cpu_seconds, stop

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.environ.get("BUILD", os.path.join(TOP, "build"))
SECONDS = float(sys.argv[1]) if len(sys.argv) > 1 else 30.0
CLIENTS = int(sys.argv[2]) if len(sys.argv) > 2 else 64
REQUEST = b"GET VAR kavrin ups.status\n"


class SimTrace:
    """upssim's trace lines with the time they arrived: polls begin with vIB? and end with vAa?."""

    def __init__(self, process):
        self.process = process
        self.port = process.stdout.readline().decode().strip()
        self.starts = []  # (time, duration) of each whole poll
        self._begun = None
        self._lock = threading.Lock()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for raw in self.process.stdout:
            now = time.monotonic()
            line = raw.decode(errors="replace").strip()
            if line == "RX vIB?":
                self._begun = now
            elif line == "RX vAa?" and self._begun is not None:
                with self._lock:
                    self.starts.append((self._begun, now - self._begun))
                self._begun = None

    def polls_between(self, t0, t1):
        with self._lock:
            return [(start, duration) for start, duration in self.starts if t0 <= start and start + duration <= t1]



async def client(port, deadline, latencies, errors):
    reader, writer = await asyncio.open_connection("127.0.0.1", port)
    try:
        while time.monotonic() < deadline:
            sent = time.perf_counter()
            writer.write(REQUEST)
            line = await reader.readline()
            latencies.append(time.perf_counter() - sent)
            if not line.startswith(b"VAR kavrin ups.status"):
                errors.append(line)
    finally:
        writer.close()


async def load(port, seconds):
    latencies, errors = [], []
    deadline = time.monotonic() + seconds
    await asyncio.gather(*(client(port, deadline, latencies, errors) for _ in range(CLIENTS)))
    return latencies, errors


def poll_figures(polls):
    durations = [d for _, d in polls]
    periods = [b[0] - a[0] for a, b in zip(polls, polls[1:])]
    return statistics.mean(durations), statistics.mean(periods) if periods else float("nan"), len(polls)


def main():
    work = tempfile.mkdtemp(prefix="kavrin-followers-")
    sim = subprocess.Popen([os.path.join(BUILD, "tools/upssim/upssim"), "--baud", "1200", "--trace"],
                           stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    program = None
    try:
        trace = SimTrace(sim)
        with open(os.path.join(work, "KavrinUPS.ini"), "w", newline="") as ini:
            ini.write(f"[COMM]\r\nPort={trace.port}\r\nPollDelay=1\r\n"
                      "[Network]\r\nEnabled=1\r\nListen=127.0.0.1\r\nPort=0\r\n"
                      # Clients that never log in get three quarters of the
                      # slots, and all come from one address here.
                      f"MaxClients={CLIENTS * 2}\r\nMaxClientsPerAddress={CLIENTS * 2}\r\n")
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
        program = subprocess.Popen([os.path.join(BUILD, "programs/kavrinupsd/kavrinupsd"), "--folder", work],
                                   stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=env)
        port = None
        for raw in program.stdout:
            match = re.search(r"Network: serving UPS kavrin on 127\.0\.0\.1:(\d+)", raw.decode(errors="replace"))
            if match:
                port = int(match.group(1))
                break
        if port is None:
            sys.exit("kavrinupsd did not start serving")
        threading.Thread(target=lambda: [None for _ in program.stdout], daemon=True).start()
        time.sleep(5)  # past the start-up and the first polls

        quiet_t0, quiet_cpu0 = time.monotonic(), cpu_seconds(program.pid)
        time.sleep(SECONDS)
        quiet_t1, quiet_cpu1 = time.monotonic(), cpu_seconds(program.pid)

        latencies, errors = asyncio.run(load(port, SECONDS))
        busy_t1, busy_cpu1 = time.monotonic(), cpu_seconds(program.pid)

        quiet = poll_figures(trace.polls_between(quiet_t0, quiet_t1))
        busy = poll_figures(trace.polls_between(quiet_t1, busy_t1))
        latencies.sort()
        pct = lambda p: latencies[min(len(latencies) - 1, int(p / 100 * len(latencies)))] * 1000
        print(f"{CLIENTS} clients, {SECONDS:.0f} s: {len(latencies) / (busy_t1 - quiet_t1):,.0f} requests/s, "
              f"{len(errors)} wrong answers")
        print(f"latency ms: p50 {pct(50):.2f}  p99 {pct(99):.2f}  max {latencies[-1] * 1000:.2f}")
        print(f"{'run':<14}{'CPU %':>8}{'polls':>7}{'poll wall s':>13}{'poll period s':>15}")
        for name, cpu, seconds, (wall, period, count) in (
                ("no clients", quiet_cpu1 - quiet_cpu0, quiet_t1 - quiet_t0, quiet),
                (f"{CLIENTS} clients", busy_cpu1 - quiet_cpu1, busy_t1 - quiet_t1, busy)):
            print(f"{name:<14}{cpu / seconds * 100:>8.1f}{count:>7}{wall:>13.4f}{period:>15.4f}")
        print(f"poll wall time moved {(busy[0] / quiet[0] - 1) * 100:+.2f} %, "
              f"poll period {(busy[1] / quiet[1] - 1) * 100:+.2f} %")
    finally:
        stop(program, sim)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
