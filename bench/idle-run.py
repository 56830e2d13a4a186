#!/usr/bin/env python3
"""Idle cost of the running headless application.

Starts Stayvant with a home, settings and runtime folder of its own on the offscreen platform, with
no system bus, and measures: the time from start to listening (a LISTEN socket of the process
appears in the kernel's table), then, with nothing to hold, the context switches of all its threads
over the given number of seconds (voluntary and involuntary, from /proc/<pid>/task/*/status; the
main thread's apart) and its resident memory (VmRSS), with the libraries of 0.3 MB or more resident
(Rss from /proc/<pid>/smaps). The context switches are measured twice: with no session bus, then
with a private session bus (dbus-daemon) started for the run.

Usage: bench/idle-run.py [build folder, default build/rel] [seconds, default 60]
"""
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "support"))
from desktop import listening_ports  # noqa: E402


def switches(pid):
    """(voluntary, involuntary) context switches of each thread, by thread id."""
    counts = {}
    for task in os.listdir(f"/proc/{pid}/task"):
        voluntary = involuntary = 0
        with open(f"/proc/{pid}/task/{task}/status") as f:
            for line in f:
                if line.startswith("voluntary_ctxt_switches"):
                    voluntary = int(line.split()[1])
                elif line.startswith("nonvoluntary_ctxt_switches"):
                    involuntary = int(line.split()[1])
        counts[int(task)] = (voluntary, involuntary)
    return counts


def switches_between(pid, before, after):
    """Voluntary and involuntary switches of all threads, and of the main thread, from before to after."""
    def delta(task):
        old = before.get(task, (0, 0))
        new = after[task]
        return new[0] - old[0], new[1] - old[1]
    deltas = [delta(task) for task in after]
    main = delta(pid)
    return (sum(d[0] for d in deltas), sum(d[1] for d in deltas)), main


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


def session_bus(work):
    """A private session bus for the run: (its process, its address)."""
    daemon = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, cwd=work)
    address = daemon.stdout.readline().decode().strip()
    if not address:
        sys.exit("dbus-daemon gave no address (install dbus)")
    return daemon, address


def idle_run(program, work, seconds, bus_address):
    """One run of the application: its start, its idle switches, its memory."""
    home = os.path.join(work, "home")
    config = os.path.join(home, ".config")
    runtime = os.path.join(work, "run")
    shutil.rmtree(home, ignore_errors=True)
    shutil.rmtree(runtime, ignore_errors=True)
    os.makedirs(os.path.join(config, "Stayvant"))
    os.makedirs(runtime, mode=0o700)
    # A port free now, so the run never depends on the default one.
    with open(os.path.join(config, "Stayvant", "settings.json"), "w") as f:
        json.dump({"format": 1, "values": {"listenerPort": {"int": free_port()}}}, f)
    env = {k: v for k, v in os.environ.items() if not k.startswith(("DBUS_", "XDG_", "QT_"))}
    env.update(HOME=home, XDG_CONFIG_HOME=config, XDG_RUNTIME_DIR=runtime, QT_QPA_PLATFORM="offscreen",
               DBUS_SYSTEM_BUS_ADDRESS="unix:path=" + os.path.join(work, "no-system-bus"))
    if bus_address:
        env["DBUS_SESSION_BUS_ADDRESS"] = bus_address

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
        after = switches(app.pid)
        return {
            "to listening": to_listening,
            "switches": switches_between(app.pid, before, after),
            "threads": len(after),
            "rss": status_field(app.pid, "VmRSS"),
            "libraries": libraries_rss(app.pid),
        }
    finally:
        app.send_signal(signal.SIGTERM)
        app.wait(10)


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build/rel"
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 60.0
    program = os.path.abspath(os.path.join(build, "Stayvant", "Stayvant"))
    if not os.access(program, os.X_OK):
        sys.exit(f"build {program} first (see the README)")

    with tempfile.TemporaryDirectory() as work:
        alone = idle_run(program, work, seconds, None)
        daemon, address = session_bus(work)
        try:
            with_bus = idle_run(program, work, seconds, address)
        finally:
            daemon.terminate()
            daemon.wait(10)

    print(f"start to listening: {alone['to listening'] * 1000:.0f} ms")
    for name, run in (("no session bus", alone), ("a session bus", with_bus)):
        (voluntary, involuntary), (main_voluntary, main_involuntary) = run["switches"]
        print(f"context switches over {seconds:.0f} s idle, {name} (all {run['threads']} threads): "
              f"{voluntary} voluntary, {involuntary} involuntary; "
              f"main thread {main_voluntary} voluntary, {main_involuntary} involuntary")
    libraries = alone["libraries"]
    print(f"resident memory: {alone['rss']}, of which mapped libraries {sum(kb for _, kb in libraries) / 1024:.1f} MB:")
    for path, kb in libraries:
        if kb >= 300:
            print(f"  {kb / 1024:5.1f} MB  {os.path.basename(path)}")


if __name__ == "__main__":
    main()
