#!/usr/bin/env python3
"""Idle cost of the running headless application.

Starts Stayvant with a home, settings and runtime folder of its own on the offscreen platform, and
measures: the time from start to listening (a LISTEN socket of the process appears in the kernel's
table), then, with nothing to hold, the context switches of all its threads over the given number of
seconds (voluntary + involuntary, from /proc/<pid>/task/*/status) and its resident memory (VmRSS),
with the libraries of 0.3 MB or more resident (Rss from /proc/<pid>/smaps).

Usage: bench/idle-run.py [build folder, default build/rel] [seconds, default 60]
"""
import json
import os
import signal
import socket
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "support"))
from desktop import listening_ports  # noqa: E402


def switches(pid):
    total = 0
    for task in os.listdir(f"/proc/{pid}/task"):
        with open(f"/proc/{pid}/task/{task}/status") as f:
            for line in f:
                if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                    total += int(line.split()[1])
    return total


def status_field(pid, name):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(name + ":"):
                return line.split(":", 1)[1].strip()
    return "?"


def libraries_rss(pid):
    """Resident kB per mapped library (from /proc/<pid>/smaps), largest first."""
    sizes, current = {}, None
    with open(f"/proc/{pid}/smaps") as f:
        for line in f:
            fields = line.split()
            if len(fields) >= 5 and "-" in fields[0] and ":" in fields[3]:
                current = fields[5] if len(fields) > 5 and ".so" in fields[5] else None
            elif current and fields[0] == "Rss:":
                sizes[current] = sizes.get(current, 0) + int(fields[1])
    return sorted(sizes.items(), key=lambda item: -item[1])


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build/rel"
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 60.0
    program = os.path.abspath(os.path.join(build, "Stayvant", "Stayvant"))
    if not os.access(program, os.X_OK):
        sys.exit(f"build {program} first (see the README)")

    with tempfile.TemporaryDirectory() as work:
        home = os.path.join(work, "home")
        config = os.path.join(home, ".config")
        runtime = os.path.join(work, "run")
        os.makedirs(os.path.join(config, "Stayvant"))
        os.makedirs(runtime, mode=0o700)
        # A port free now, so the run never depends on the default one.
        with open(os.path.join(config, "Stayvant", "settings.json"), "w") as f:
            json.dump({"format": 1, "values": {"listenerPort": {"int": free_port()}}}, f)
        env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=config, XDG_RUNTIME_DIR=runtime,
                   QT_QPA_PLATFORM="offscreen")

        started = time.monotonic()
        app = subprocess.Popen([program], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            while not listening_ports(app.pid):
                if app.poll() is not None or time.monotonic() - started > 30:
                    sys.exit("the application did not listen (is another copy running?)")
                time.sleep(0.0005)
            to_listening = time.monotonic() - started

            time.sleep(2)  # let start-up settle
            before = switches(app.pid)
            time.sleep(seconds)
            woken = switches(app.pid) - before
            rss = status_field(app.pid, "VmRSS")
            threads = status_field(app.pid, "Threads")
            libraries = libraries_rss(app.pid)
        finally:
            app.send_signal(signal.SIGTERM)
            app.wait(10)

    print(f"start to listening: {to_listening * 1000:.0f} ms")
    print(f"context switches over {seconds:.0f} s idle (all {threads} threads): {woken}")
    print(f"resident memory: {rss}, of which mapped libraries {sum(kb for _, kb in libraries) / 1024:.1f} MB:")
    for path, kb in libraries:
        if kb >= 300:
            print(f"  {kb / 1024:5.1f} MB  {os.path.basename(path)}")


if __name__ == "__main__":
    main()
