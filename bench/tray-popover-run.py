#!/usr/bin/python3
'''The tray popover's cost on the private test desktops (tests/support): the application's resident
memory with only its tray icon (no QML engine is made before the first opening), then the time from
the tray host's Activate to the popover's first frame, the first opening (cold) and later ones
(warm), and the memory after them. On an X11 desktop (Xvfb, openbox, the tray host stand-in) and on a
Wayland one (sway, waybar, the application native), one after the other on the same machine, each
in a process of its own; then the Wayland figures against the X11 ones.

The first frame: on X11, one screen pixel inside where the popover opens, read until it changes
(XGetImage through libX11, well under a millisecond a look); on Wayland, sway's window event for
the popover, which comes when its first frame is committed (sway maps a window with its first buffer).

Usage: bench/tray-popover-run.py [build folder, default build/rel] [openings, default 10] [x11|wayland]
'''

import json
import os
import queue
import statistics
import subprocess
import sys
import threading
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [here, os.path.join(here, '..', 'tests', 'support'), os.path.join(here, '..', 'tests', 'Menu')]
from desktop import Desktop, wait_until  # noqa: E402
from tray_items import items_of, session_bus  # noqa: E402

build = sys.argv[1] if len(sys.argv) > 1 else 'build/rel'
openings = int(sys.argv[2]) if len(sys.argv) > 2 else 10
binary = os.path.abspath(os.path.join(build, 'Stayvant', 'Stayvant'))
ITEM_IFACE = 'org.kde.StatusNotifierItem'
TIMES = 'times: '


def rss_kb(pid):
    with open(f'/proc/{pid}/status') as status:
        for line in status:
            if line.startswith('VmRSS:'):
                return int(line.split()[1])
    return 0


def measure(desktop, app, activate, shown, closed):
    '''Opens the popover `openings` times through activate(); shown() waits for its first frame,
    closed() for it to go after Escape. Prints and returns the times in milliseconds.'''
    bus = session_bus(desktop)
    item = wait_until(lambda: app.check_running() and items_of(desktop, bus, app.pid), 'the tray item', 60)[0]
    time.sleep(2.0)  # let start-up settle before reading the memory
    print(f'resident memory with the tray icon only: {rss_kb(app.pid) / 1024:.1f} MB')
    times = []
    for _ in range(openings):
        ready = activate()
        start = time.monotonic()
        item.Activate(*ready, dbus_interface=ITEM_IFACE)
        shown(start)
        times.append((time.monotonic() - start) * 1000)
        time.sleep(0.5)
        desktop.key('Escape')
        closed()
        time.sleep(0.3)
    print(f'Activate to the first frame, cold: {times[0]:.0f} ms')
    if len(times) > 1:
        print(f'Activate to the first frame, warm: median {statistics.median(times[1:]):.0f} ms '
              f'(min {min(times[1:]):.0f}, max {max(times[1:]):.0f}, {len(times) - 1} openings)')
    print(f'resident memory after the openings: {rss_kb(app.pid) / 1024:.1f} MB')
    app.stop()
    return times


def run_x11():
    from screen_pixel import ScreenPixels
    with Desktop(tray_host=True) as desktop:
        # Launched as at login: no window opens, only the tray icon.
        app = desktop.launch([binary, '--launched-at-login'])
        pixel = ScreenPixels(desktop.environment()['DISPLAY']).at
        x, y = 640, 200
        probe = (x, y + 8 + 12)
        state = {}

        def activate():
            # Not --sync: a move to where the pointer already is waits for motion that never comes.
            desktop.run(['xdotool', 'mousemove', str(x), str(y)])
            state['before'] = pixel(*probe)
            return x, y

        def shown(start):
            while pixel(*probe) == state['before']:
                if time.monotonic() - start > 30:
                    raise SystemExit('the popover never showed')

        def closed():
            wait_until(lambda: pixel(*probe) == state['before'], 'the popover to close')
        return measure(desktop, app, activate, shown, closed)


def run_wayland():
    from wayland_desktop import WaylandDesktop
    with WaylandDesktop() as desktop:
        app = desktop.launch([desktop.place_program(binary), '--launched-at-login'], platform='wayland')
        events = queue.Queue()
        watcher = subprocess.Popen(['swaymsg', '--socket', desktop.sway_socket, '--raw', '-t', 'subscribe', '-m',
                                    '["window"]'], stdout=subprocess.PIPE, text=True)

        def read():
            for line in watcher.stdout:
                event = json.loads(line)
                if 'change' in event:
                    events.put((time.monotonic(), event['change'], event['container'].get('pid')))
        threading.Thread(target=read, daemon=True).start()

        def next_event(change, start):
            while True:
                at, kind, pid = events.get(timeout=30)
                if kind == change and pid == app.pid:
                    return at
                if time.monotonic() - start > 30:
                    raise SystemExit(f'no {change} window event from the popover')

        def activate():
            while not events.empty():
                events.get()
            # Where waybar says its icon was clicked: within its own widget.
            return 10, 17

        def shown(start):
            next_event('new', start)

        try:
            return measure(desktop, app, activate, shown, lambda: next_event('close', time.monotonic()))
        finally:
            watcher.terminate()
            watcher.wait()


if len(sys.argv) > 3:
    times = {'x11': run_x11, 'wayland': run_wayland}[sys.argv[3]]()
    print(TIMES + json.dumps(times))
    sys.exit(0)

figures = {}
for kind in ('x11', 'wayland'):
    print(f'== {kind}', flush=True)
    run = subprocess.run([sys.executable, '-B', __file__, build, str(openings), kind], stdout=subprocess.PIPE,
                         text=True, check=True)
    for line in run.stdout.splitlines():
        if line.startswith(TIMES):
            figures[kind] = json.loads(line[len(TIMES):])
        else:
            print(line, flush=True)
x11, wayland = figures['x11'], figures['wayland']
print(f'Wayland against X11, cold: {wayland[0]:.0f} / {x11[0]:.0f} ms = {wayland[0] / x11[0]:.2f}')
if len(x11) > 1 and len(wayland) > 1:
    warm = statistics.median(wayland[1:]), statistics.median(x11[1:])
    print(f'Wayland against X11, warm median: {warm[0]:.0f} / {warm[1]:.0f} ms = {warm[0] / warm[1]:.2f}')
