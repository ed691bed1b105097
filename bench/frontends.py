#!/usr/bin/env python3
"""The front ends side by side while they idle between polls.

The desktop program (offscreen platform, so no display server's work counts
for it) and kavrinupsd run at the same time, each in its own folder against
its own upssim at 1200 baud, both with a poll delay of 5 s. A third program,
a kavrinupsd that follows the second one over the network UPS protocol on
loopback (the second serves its UPS), runs beside them with the same poll
delay: its poll starts are the rewrites of its status file, seen at the
sampling times, and its quiet gaps lie between them. After both have
finished their first poll, the script samples them for the given time and
prints, per program, the minimum, median and maximum over windows of the
given length of:

  CPU % of a core   CPU time of all threads in the window (the first field of
                    /proc/PID/task/*/schedstat, nanoseconds) over the window.
  wakeups/s         times a thread of the program was put on a CPU (the third
  between polls     field of the same schedstat files), counted only in the
                    sampling intervals that lie in a quiet gap: from 1 s after
                    the program's last command to the UPS until 0.25 s before
                    its next one (upssim's RX trace lines tell when). A thread
                    runs after each wakeup and after each preemption; idle,
                    preemptions are next to none, so this is the wakeup count.
  context sw./s     voluntary + nonvoluntary context switches of all threads
                    (/proc/PID/task/*/status) over the whole window, polls
                    included.
  RSS, PSS, USS     /proc/PID/smaps_rollup at the end of the window: Rss, Pss
                    and Private_Clean + Private_Dirty.

and the CPU milliseconds per poll cycle: the CPU time between the first and
the last poll start of the run over the cycles between them. A poll starts
with the query of the bad-input count (upssim traces "RX vIB?"), which nothing
else sends, so the CPU counters are read the moment that line arrives.

Threads that end keep the counts they had at their last sample.

Usage: bench/frontends.sh [seconds [window seconds]]   (default 600 and 60;
WINDOW=<s> also sets the window; build first: BUILD=<build folder>, default
build/)
"""
import bisect
import glob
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

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.environ.get("BUILD", os.path.join(TOP, "build"))
USAGE = "usage: bench/frontends.sh [seconds [window seconds]]"
try:
    SECONDS = float(sys.argv[1]) if len(sys.argv) > 1 else 600.0
    WINDOW = float(sys.argv[2]) if len(sys.argv) > 2 else float(os.environ.get("WINDOW", "60"))
except ValueError:
    sys.exit(USAGE)
POLL_DELAY = 5
SAMPLE_EVERY = 0.25  # seconds between two readings of the counters
AFTER_LAST_COMMAND = 1.0  # the reply and the poll's own work are over by then
BEFORE_NEXT_COMMAND = 0.25  # the command is on the wire before upssim traces it
POLL_START = "RX vIB?"
START_TIMEOUT = 60.0
STARTED = []  # every process this script started, ended in reverse order at the end


def start(command, **options):
    process = subprocess.Popen(command, **options)
    STARTED.append(process)
    return process


def stop_all():
    for process in reversed(STARTED):
        if process.poll() is None:
            process.send_signal(signal.SIGTERM)
            try:
                process.wait(15)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def read_fields(path):
    with open(path) as f:
        return f.read().split()


class Counters:
    """Cumulative CPU time, runs and context switches of all threads of one process."""

    def __init__(self, pid):
        self.pid = pid
        self._threads = {}  # tid -> (cpu ns, runs, switches) at its last sample
        self._lock = threading.Lock()

    def read(self):
        with self._lock:
            for task in glob.glob(f"/proc/{self.pid}/task/*"):
                try:
                    cpu, _, runs = (int(x) for x in read_fields(f"{task}/schedstat")[:3])
                    switches = 0
                    with open(f"{task}/status") as f:
                        for line in f:
                            if line.startswith(("voluntary_ctxt_switches:", "nonvoluntary_ctxt_switches:")):
                                switches += int(line.split()[1])
                except (FileNotFoundError, ProcessLookupError, ValueError):
                    continue  # the thread ended between the listing and the read
                self._threads[os.path.basename(task)] = (cpu, runs, switches)
            values = list(self._threads.values())
        return tuple(sum(v[i] for v in values) for i in range(3))

    def memory_kib(self):
        fields = {}
        with open(f"/proc/{self.pid}/smaps_rollup") as f:
            for line in f:
                parts = line.split()
                if len(parts) == 3 and parts[2] == "kB":
                    fields[parts[0].rstrip(":")] = int(parts[1])
        return fields["Rss"], fields["Pss"], fields["Private_Clean"] + fields["Private_Dirty"]


class Simulator:
    """upssim with its trace read on a thread: the time of every RX line, and the counters at each poll start."""

    def __init__(self, folder):
        self.process = start([os.path.join(BUILD, "tools/upssim/upssim"), "--baud", "1200", "--trace"],
                             stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.port = self.process.stdout.readline().decode().strip()
        if not self.port:
            raise RuntimeError("upssim did not name its port")
        with open(os.path.join(folder, "KavrinUPS.ini"), "w", newline="") as ini:
            ini.write(f"[COMM]\r\nPort={self.port}\r\nPollDelay={POLL_DELAY}\r\n")
        self.counters = None  # set once the program runs
        self.commands = []  # arrival time of every RX line
        self.poll_starts = []  # (time, counters) at every poll start
        self._lock = threading.Lock()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for raw in self.process.stdout:
            now = time.monotonic()
            line = raw.decode(errors="replace").strip()
            if not line.startswith("RX "):
                continue
            sample = self.counters.read() if line == POLL_START and self.counters else None
            with self._lock:
                self.commands.append(now)
                if sample:
                    self.poll_starts.append((now, sample))

    def snapshot(self):
        with self._lock:
            return list(self.commands), list(self.poll_starts)


class Program:
    def __init__(self, name, command, env, work, serve_port=None):
        self.name = name
        self.folder = os.path.join(work, name)
        os.mkdir(self.folder)
        self.sim = Simulator(self.folder)
        if serve_port:
            with open(os.path.join(self.folder, "KavrinUPS.ini"), "a", newline="") as ini:
                ini.write(f"[Network]\r\nEnabled=1\r\nPort={serve_port}\r\n")
        self.process = start(command + ["--folder", self.folder], env=env, stdin=subprocess.DEVNULL,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.counters = Counters(self.process.pid)
        self.sim.counters = self.counters
        self.samples = []  # (time, (cpu ns, runs, switches))
        self.memory = []  # (time, (rss, pss, uss) KiB)

    def snapshot(self):
        return self.sim.snapshot()

    def watch(self, now, counters):
        pass


class Follower(Program):
    """A program that follows a server: no simulator; its polls show as rewrites of its status file."""

    def __init__(self, name, command, env, work, server_port):
        self.name = name
        self.folder = os.path.join(work, name)
        os.mkdir(self.folder)
        with open(os.path.join(self.folder, "KavrinUPS.ini"), "w", newline="") as ini:
            ini.write(f"[COMM]\r\nPollDelay={POLL_DELAY}\r\n[Follow]\r\nServer=127.0.0.1:{server_port}\r\n")
        self.status_file = os.path.join(self.folder, "statuslog.csv")
        self.process = start(command + ["--folder", self.folder], env=env, stdin=subprocess.DEVNULL,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.counters = Counters(self.process.pid)
        self.samples = []
        self.memory = []
        self._written = None
        self._polls = []  # (time, counters) at each rewrite seen

    def snapshot(self):
        return [t for t, _ in self._polls], list(self._polls)

    def watch(self, now, counters):
        try:
            written = os.stat(self.status_file).st_mtime_ns
        except FileNotFoundError:
            return
        if written != self._written:
            self._written = written
            self._polls.append((now, counters))


def in_quiet_gap(a, b, commands):
    """True when [a, b] lies between two of the program's commands (sorted times), with the margins."""
    first_after = bisect.bisect_right(commands, a - AFTER_LAST_COMMAND)
    return first_after == len(commands) or commands[first_after] > b + BEFORE_NEXT_COMMAND


def nearest_sample(samples, t):
    return min(range(len(samples)), key=lambda i: abs(samples[i][0] - t))


def window_figures(program, t0, count):
    commands, _ = program.snapshot()
    rows = {key: [] for key in ("cpu", "wakeups", "quiet", "switches", "rss", "pss", "uss")}
    for k in range(count):
        w0, w1 = t0 + k * WINDOW, t0 + (k + 1) * WINDOW
        # Neighbouring windows share their boundary sample.
        inside = program.samples[nearest_sample(program.samples, w0):nearest_sample(program.samples, w1) + 1]
        (ta, a), (tb, b) = inside[0], inside[-1]
        rows["cpu"].append((b[0] - a[0]) / 1e9 / (tb - ta) * 100)
        rows["switches"].append((b[2] - a[2]) / (tb - ta))
        quiet_runs = quiet_time = 0.0
        for (sa, ca), (sb, cb) in zip(inside, inside[1:]):
            if in_quiet_gap(sa, sb, commands):
                quiet_runs += cb[1] - ca[1]
                quiet_time += sb - sa
        rows["wakeups"].append(quiet_runs / quiet_time if quiet_time else float("nan"))
        rows["quiet"].append(quiet_time)
        rss, pss, uss = min(program.memory, key=lambda m: abs(m[0] - w1))[1]
        rows["rss"].append(rss / 1024)
        rows["pss"].append(pss / 1024)
        rows["uss"].append(uss / 1024)
    return rows


def cycle_figures(program, t0, t1):
    _, starts = program.snapshot()
    starts = [s for s in starts if t0 <= s[0] <= t1]
    if len(starts) < 2:
        return None
    per_cycle = [(b[1][0] - a[1][0]) / 1e6 for a, b in zip(starts, starts[1:])]
    periods = [b[0] - a[0] for a, b in zip(starts, starts[1:])]
    total = (starts[-1][1][0] - starts[0][1][0]) / 1e6
    return total / len(per_cycle), per_cycle, statistics.mean(periods)


def print_report(programs, t0, t1):
    count = int((t1 - t0) // WINDOW + 1e-9)
    print(f"{t1 - t0:.0f} s side by side, poll delay {POLL_DELAY} s, upssim at 1200 baud, "
          f"{count} windows of {WINDOW:.0f} s; min / median / max over the windows")
    metrics = (("CPU % of a core", "cpu", "{:.3f}"), ("wakeups/s between polls", "wakeups", "{:.2f}"),
               ("context switches/s", "switches", "{:.2f}"), ("RSS MiB", "rss", "{:.1f}"),
               ("PSS MiB", "pss", "{:.1f}"), ("USS MiB", "uss", "{:.1f}"))
    for program in programs:
        rows = window_figures(program, t0, count)
        print(f"\n{program.name} (wakeups counted over {sum(rows['quiet']):.0f} s between polls)")
        for label, key, fmt in metrics:
            values = rows[key]
            cells = (fmt.format(min(values)), fmt.format(statistics.median(values)), fmt.format(max(values)))
            print(f"  {label:<26}{cells[0]:>10}{cells[1]:>10}{cells[2]:>10}")
        cycles = cycle_figures(program, t0, t1)
        if cycles is None:
            print("  CPU ms per poll cycle      fewer than two polls in the run")
            continue
        mean, per_cycle, period = cycles
        print(f"  {'CPU ms per poll cycle':<26}{min(per_cycle):>10.2f}{statistics.median(per_cycle):>10.2f}"
              f"{max(per_cycle):>10.2f}   {mean:.2f} over {len(per_cycle)} cycles of {period:.2f} s")


def main():
    if WINDOW <= 0 or SECONDS < WINDOW:
        sys.exit(f"{USAGE}\nthe run must last at least one window")
    for binary in ("tools/upssim/upssim", "programs/kavrinups/kavrinups", "programs/kavrinupsd/kavrinupsd"):
        if not os.access(os.path.join(BUILD, binary), os.X_OK):
            sys.exit(f"{os.path.join(BUILD, binary)} is missing: build it first, or set BUILD=<build folder>")
    work = tempfile.mkdtemp(prefix="kavrin-frontends-")
    programs = []
    try:
        desktop_env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
        daemon_env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
        programs.append(Program("kavrinups", [os.path.join(BUILD, "programs/kavrinups/kavrinups")], desktop_env, work))
        serve_port = free_port()
        programs.append(Program("kavrinupsd", [os.path.join(BUILD, "programs/kavrinupsd/kavrinupsd")], daemon_env, work,
                                serve_port))
        programs.append(Follower("kavrinupsd following", [os.path.join(BUILD, "programs/kavrinupsd/kavrinupsd")],
                                 daemon_env, work, serve_port))

        # The first poll comes after the start and the identification; the
        # run begins once every program has begun its second.
        deadline = time.monotonic() + START_TIMEOUT + 2 * POLL_DELAY
        while any(len(p.snapshot()[1]) < 2 for p in programs):
            for p in programs:
                p.watch(time.monotonic(), p.counters.read())
                if p.process.poll() is not None:
                    sys.exit(f"{p.name} ended with {p.process.returncode} before its polls")
            if time.monotonic() > deadline:
                sys.exit("a program did not poll its simulator in time")
            time.sleep(0.1)

        t0 = time.monotonic()
        t1 = t0 + SECONDS
        next_sample = t0
        next_memory = t0
        while True:
            now = time.monotonic()
            for p in programs:
                if p.process.poll() is not None:
                    sys.exit(f"{p.name} ended with {p.process.returncode} during the run")
                counters = p.counters.read()
                p.samples.append((now, counters))
                p.watch(now, counters)
            if now >= next_memory - 1e-3:
                for p in programs:
                    p.memory.append((now, p.counters.memory_kib()))
                next_memory += WINDOW
            if now >= t1:
                break
            next_sample += SAMPLE_EVERY
            time.sleep(max(0.0, min(next_sample, t1) - time.monotonic()))
        print_report(programs, t0, t1)
    finally:
        stop_all()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
