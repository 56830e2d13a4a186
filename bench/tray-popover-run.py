#!/usr/bin/python3
'''The tray popover's cost on a private Xvfb desktop (tests/support/desktop.py): the application's
resident memory with only its tray icon (no QML engine is made before the first opening), then the
time from the tray host's Activate to the popover's first frame on screen, the first opening (cold)
and later ones (warm), and the memory after them.

The first frame is seen by reading one screen pixel inside where the popover opens until it
changes (XGetImage through libX11, well under a millisecond a look).

Usage: bench/tray-popover-run.py [build folder, default build/rel] [openings, default 10]
'''

import os
import statistics
import sys
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [here, os.path.join(here, '..', 'tests', 'support'), os.path.join(here, '..', 'tests', 'Menu')]
from desktop import Desktop, wait_until  # noqa: E402
from screen_pixel import ScreenPixels  # noqa: E402
from tray_items import items_of, session_bus  # noqa: E402

build = sys.argv[1] if len(sys.argv) > 1 else 'build/rel'
openings = int(sys.argv[2]) if len(sys.argv) > 2 else 10
binary = os.path.join(build, 'Stayvant', 'Stayvant')


def rss_kb(pid):
    with open(f'/proc/{pid}/status') as status:
        for line in status:
            if line.startswith('VmRSS:'):
                return int(line.split()[1])
    return 0


with Desktop(tray_host=True) as desktop:
    bus = session_bus(desktop)
    # Launched as at login: no window opens, only the tray icon.
    app = desktop.launch([binary, '--launched-at-login'])
    wait_until(lambda: app.check_running() and app.listening_ports(), 'the application to listen', 60)

    item = wait_until(lambda: items_of(desktop, bus, app.pid), 'the tray item', 60)[0]
    time.sleep(2.0)  # let start-up settle before reading the memory
    print(f'resident memory with the tray icon only: {rss_kb(app.pid) / 1024:.1f} MB')

    pixel = ScreenPixels(desktop.environment()['DISPLAY']).at

    times = []
    x, y = 640, 200
    probe = (x, y + 8 + 12)
    for _ in range(openings):
        # Not --sync: a move to where the pointer already is waits for motion that never comes.
        desktop.run(['xdotool', 'mousemove', str(x), str(y)])
        before = pixel(*probe)
        start = time.monotonic()
        item.Activate(x, y, dbus_interface='org.kde.StatusNotifierItem')
        while pixel(*probe) == before:
            if time.monotonic() - start > 30:
                raise SystemExit('the popover never showed')
        times.append((time.monotonic() - start) * 1000)
        time.sleep(0.5)
        desktop.key('Escape')
        wait_until(lambda: pixel(*probe) == before, 'the popover to close')
        time.sleep(0.3)

    print(f'Activate to the first frame, cold: {times[0]:.0f} ms')
    if len(times) > 1:
        print(f'Activate to the first frame, warm: median {statistics.median(times[1:]):.0f} ms '
              f'(min {min(times[1:]):.0f}, max {max(times[1:]):.0f}, {len(times) - 1} openings)')
    print(f'resident memory after the openings: {rss_kb(app.pid) / 1024:.1f} MB')
    app.stop()
