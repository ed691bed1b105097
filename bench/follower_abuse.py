#!/usr/bin/env python3
"""The network UPS protocol server of kavrinupsd under abuse, and how fast
an event reaches a follower.

kavrinupsd runs against upssim at 1200 baud with a 1 s poll delay (POLL_DELAY=<s>
sets another) and serves on a free loopback port; every figure is measured on
loopback only.

  descriptors  The open-file limit reached: with MaxClients=4096, the
               program's soft RLIMIT_NOFILE is lowered (prlimit) to a few
               descriptors above what it holds, then 32 clients connect and
               stay. Prints the program's CPU % of a core over the run (a
               server that retries a failing accept() at once burns a core)
               and whether a client is served once the limit is raised again.
  logins       Password guesses from one address: 8 guessers (as many as
               MaxClientsPerAddress lets in) send LOGIN with a wrong password,
               first each on one connection, then each on a new connection
               per guess. Prints refused logins per second for both and the
               event-log lines they caused (read after the minute's end).
  latency      Event character on the wire to a changed ups.status: a client
               asks `GET VAR kavrin ups.status` every 20 ms while upssim is
               told `event 512` and `event 0` in turn, each at a random moment
               of the poll cycle (a random 2.0 to 4.5 s after the previous
               change was seen). The time runs from upssim's answer to the
               control command (the event character is then queued on the
               line, ahead of any reply) to the first answer with the new
               flags. Prints the distribution, split into events that came
               while a poll was running and while the line was idle (from
               upssim's trace: a poll's measurements run from "RX vIB?" to "RX vP0P?"; its
               event code query after them is skipped when an event came).

Usage: bench/follower_abuse.py descriptors|logins|latency [seconds or events]
(defaults: 20 s, 20 s, 40 events; build first: BUILD=<build folder>, default
build/)
"""
import os
import random
import re
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

from benchsupport import cpu_seconds, stop

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.environ.get("BUILD", os.path.join(TOP, "build"))
POLL_DELAY = int(os.environ.get("POLL_DELAY", "1"))
USAGE = "usage: bench/follower_abuse.py descriptors|logins|latency [seconds or events]"



def open_descriptors(pid):
    return len(os.listdir(f"/proc/{pid}/fd"))


def soft_file_limit(pid):
    with open(f"/proc/{pid}/limits") as f:
        for line in f:
            if line.startswith("Max open files"):
                return line.split()[3]
    return "1024"


class Rig:
    """upssim with its trace, kavrinupsd in a scratch folder, the serving port."""

    def __init__(self, network=""):
        self.work = tempfile.mkdtemp(prefix="kavrin-abuse-")
        self.sim = subprocess.Popen([os.path.join(BUILD, "tools/upssim/upssim"), "--baud", "1200", "--trace"],
                                    stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.program = None
        self.acks = []  # (time, line) of upssim's answers to control commands
        self.polls = []  # (start, end) of each poll
        self.lock = threading.Lock()
        self.ack = threading.Condition(self.lock)
        port = self.sim.stdout.readline().decode().strip()
        threading.Thread(target=self._trace, daemon=True).start()
        with open(os.path.join(self.work, "KavrinUPS.ini"), "w", newline="") as ini:
            ini.write(f"[COMM]\r\nPort={port}\r\nPollDelay={POLL_DELAY}\r\n"
                      "[Network]\r\nEnabled=1\r\nListen=127.0.0.1\r\nPort=0\r\n"
                      "User=follower\r\nPassword=s3cret\r\n" + network)
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
        self.program = subprocess.Popen(
            [os.path.join(BUILD, "programs/kavrinupsd/kavrinupsd"), "--folder", self.work],
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=env)
        self.port = None
        for raw in self.program.stdout:
            match = re.search(r"Network: serving UPS kavrin on 127\.0\.0\.1:(\d+)", raw.decode(errors="replace"))
            if match:
                self.port = int(match.group(1))
                break
        if self.port is None:
            self.close()
            sys.exit("kavrinupsd did not start serving")
        threading.Thread(target=lambda: [None for _ in self.program.stdout], daemon=True).start()

    def _trace(self):
        begun = None
        for raw in self.sim.stdout:
            now = time.monotonic()
            line = raw.decode(errors="replace").strip()
            with self.lock:
                if line == "RX vIB?":
                    begun = now
                elif line == "RX vP0P?" and begun is not None:
                    self.polls.append((begun, now))
                    begun = None
                elif line.startswith(("OK ", "ERR ")):
                    self.acks.append((now, line))
                    self.ack.notify_all()

    def command(self, text):
        """Sends a control command; returns the time upssim answered it."""
        with self.lock:
            seen = len(self.acks)
            self.sim.stdin.write(text.encode() + b"\n")
            self.sim.stdin.flush()
            self.ack.wait_for(lambda: len(self.acks) > seen, timeout=5)
            return self.acks[seen][0] if len(self.acks) > seen else time.monotonic()

    def polling_at(self, moment):
        with self.lock:
            return any(start <= moment <= end for start, end in self.polls)

    def event_log(self):
        try:
            with open(os.path.join(self.work, "eventlog.txt"), encoding="latin-1") as f:
                return f.read().splitlines()
        except OSError:
            return []

    def close(self):
        stop(self.program, self.sim)
        shutil.rmtree(self.work, ignore_errors=True)


def ask(sock, request):
    sock.sendall(request + b"\n")
    data = b""
    while not data.endswith(b"\n"):
        chunk = sock.recv(4096)
        if not chunk:
            raise ConnectionError("closed")
        data += chunk
    return data


def descriptors(seconds):
    rig = Rig("MaxClients=4096\r\nMaxClientsPerAddress=4096\r\n")
    clients = []
    try:
        time.sleep(3)  # past the start-up
        pid = rig.program.pid
        held = open_descriptors(pid)
        before = soft_file_limit(pid)
        limit = held + 4
        subprocess.run(["prlimit", f"--pid={pid}", f"--nofile={limit}:"], check=True)
        for _ in range(32):
            s = socket.socket()
            s.settimeout(0.2)
            try:
                s.connect(("127.0.0.1", rig.port))
            except OSError:
                pass
            clients.append(s)
        time.sleep(1)
        t0, cpu0 = time.monotonic(), cpu_seconds(pid)
        time.sleep(seconds)
        t1, cpu1 = time.monotonic(), cpu_seconds(pid)
        subprocess.run(["prlimit", f"--pid={pid}", f"--nofile={before}:"], check=True)
        served = False
        try:
            probe = socket.create_connection(("127.0.0.1", rig.port), timeout=5)
            probe.settimeout(5)
            served = ask(probe, b"NETVER") == b"1.3\n"
            probe.close()
        except OSError:
            pass
        print(f"descriptors held before: {held}, soft limit set to {limit}, 32 clients connecting")
        print(f"CPU while the limit is reached: {(cpu1 - cpu0) / (t1 - t0) * 100:.1f} % of a core "
              f"over {t1 - t0:.0f} s")
        print(f"a client after the limit was raised: {'served' if served else 'NOT served'}")
        print("event-log lines of the server:")
        for line in rig.event_log():
            if "Network:" in line:
                print("  " + line)
    finally:
        for s in clients:
            s.close()
        rig.close()


def logins(seconds):
    rig = Rig("MaxClientsPerAddress=8\r\n")
    time.sleep(3)

    def guess_for(seconds, reconnect):
        refused = [0]
        stop = time.monotonic() + seconds

        def guesser():
            while time.monotonic() < stop:
                try:
                    s = socket.create_connection(("127.0.0.1", rig.port), timeout=5)
                    s.settimeout(max(0.5, stop - time.monotonic() + 11))
                    ask(s, b"USERNAME follower")
                    ask(s, b"PASSWORD nope")
                    while time.monotonic() < stop:
                        if ask(s, b"LOGIN kavrin").startswith(b"ERR ACCESS-DENIED"):
                            refused[0] += 1
                        if reconnect:
                            break
                    s.close()
                except (OSError, ConnectionError):
                    time.sleep(0.05)

        t0 = time.monotonic()
        threads = [threading.Thread(target=guesser) for _ in range(8)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        return refused[0], time.monotonic() - t0

    try:
        lines_before = len(rig.event_log())
        for name, reconnect in (("one connection each", False), ("a new connection per guess", True)):
            refused, elapsed = guess_for(seconds, reconnect)
            print(f"8 guessers, {name}, {elapsed:.0f} s: {refused} refused logins, "
                  f"{refused / elapsed:.1f} per second")
        time.sleep(61 - min(60, 2 * seconds) if 2 * seconds < 61 else 1)  # past the minute's end
        lines = [line for line in rig.event_log()[lines_before:] if "login" in line]
        print(f"event-log lines about logins: {len(lines)}")
        for line in lines[:6]:
            print("  " + line)
    finally:
        rig.close()


def latency(events):
    rig = Rig()
    seen = {"status": None, "at": 0.0}
    cond = threading.Condition()
    done = threading.Event()

    def poller():
        s = socket.create_connection(("127.0.0.1", rig.port), timeout=5)
        while not done.is_set():
            reply = ask(s, b"GET VAR kavrin ups.status")
            now = time.monotonic()
            match = re.match(rb'VAR kavrin ups.status "([^"]*)"', reply)
            status = match.group(1).decode() if match else reply.decode().strip()
            with cond:
                if status != seen["status"]:
                    seen["status"], seen["at"] = status, now
                    cond.notify_all()
            time.sleep(0.02)
        s.close()

    try:
        thread = threading.Thread(target=poller, daemon=True)
        time.sleep(3)
        thread.start()
        with cond:
            if not cond.wait_for(lambda: seen["status"] == "OL", timeout=15):
                sys.exit(f"no OL status to start from: {seen['status']}")
        rng = random.Random(7)
        during_poll, idle = [], []
        for i in range(events):
            time.sleep(rng.uniform(2.0, 4.5))
            code, wanted = ("512", "OB") if i % 2 == 0 else ("0", "OL")
            sent = rig.command(f"event {code}")
            with cond:
                if not cond.wait_for(lambda: seen["status"] == wanted, timeout=20):
                    print(f"event {code}: {wanted} not seen within 20 s")
                    continue
                took = seen["at"] - sent
            (during_poll if rig.polling_at(sent) else idle).append(took)
        done.set()
        every = sorted(during_poll + idle)

        def figures(name, values):
            if not values:
                print(f"{name:<22} none")
                return
            values = sorted(values)
            print(f"{name:<22}{len(values):>4} events  median {statistics.median(values):.2f} s  "
                  f"min {values[0]:.2f}  max {values[-1]:.2f}  "
                  f"under 1.5 s: {sum(v < 1.5 for v in values)}/{len(values)}")

        print(f"event character on the wire -> changed ups.status at a follower (PollDelay={POLL_DELAY}, 1200 baud)")
        figures("all", every)
        figures("line idle", idle)
        figures("during a poll", during_poll)
    finally:
        done.set()
        rig.close()


def main():
    if len(sys.argv) < 2 or sys.argv[1] not in ("descriptors", "logins", "latency"):
        sys.exit(USAGE)
    try:
        amount = float(sys.argv[2]) if len(sys.argv) > 2 else None
    except ValueError:
        sys.exit(USAGE)
    if sys.argv[1] == "descriptors":
        descriptors(amount or 20)
    elif sys.argv[1] == "logins":
        logins(amount or 20)
    else:
        latency(int(amount or 40))


if __name__ == "__main__":
    main()
