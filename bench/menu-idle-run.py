#!/usr/bin/python3
'''Wake-ups of the application while its menu content is on screen and nothing changes, on a
private Xvfb desktop (tests/support/desktop.py): the tray popover is opened and closed (Escape) the
given number of times, then opened once more and left alone for a few seconds to settle; then the
context switches of all the process's threads (voluntary and involuntary,
/proc/<pid>/task/*/status) are counted over the given number of seconds. The menu's only clock is
its 30-second tick; no animation runs, and a closed popover leaves nothing behind that wakes.

Usage: bench/menu-idle-run.py [build folder, default build/rel] [seconds, default 60] [cycles, default 0]
'''

import os
import sys
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [os.path.join(here, '..', 'tests', 'support'), os.path.join(here, '..', 'tests', 'Menu')]
from desktop import Desktop, place_program, wait_until  # noqa: E402
from tray_items import items_of, session_bus  # noqa: E402

build = sys.argv[1] if len(sys.argv) > 1 else 'build/rel'
seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 60.0
cycles = int(sys.argv[3]) if len(sys.argv) > 3 else 0
binary = os.path.join(build, 'Stayvant', 'Stayvant')


def switches(pid):
    '''Context switches by thread name, voluntary (the thread waits: a wake-up follows) and
    involuntary (the scheduler took the processor away, which a busy machine does more often).'''
    counts = {}
    for task in os.listdir(f'/proc/{pid}/task'):
        try:
            with open(f'/proc/{pid}/task/{task}/status') as status:
                name = task
                for line in status:
                    if line.startswith('Name:'):
                        name = line.split(':', 1)[1].strip()
                    for kind in ('voluntary', 'nonvoluntary'):
                        if line.startswith(kind + '_ctxt_switches'):
                            counts[(name, kind)] = counts.get((name, kind), 0) + int(line.split()[1])
        except FileNotFoundError:
            pass  # a thread that ended meanwhile
    return counts


with Desktop(tray_host=True) as desktop:
    bus = session_bus(desktop)
    # A copy under a name of its own, so a copy running elsewhere on the machine changes nothing.
    program = place_program(binary, desktop.path('StayvantMenuIdle'))
    app = desktop.launch([program, '--launched-at-login'])
    item = wait_until(lambda: app.check_running() and items_of(desktop, bus, app.pid), 'the tray item', 60)[0]
    desktop.run(['xdotool', 'mousemove', '--sync', '640', '60'])

    def quit_buttons():
        return desktop.find_all(app.accessible(), 'push button', 'Quit')
    for _ in range(cycles):
        item.Activate(640, 60, dbus_interface='org.kde.StatusNotifierItem')
        wait_until(quit_buttons, 'the popover')
        desktop.key('Escape')
        wait_until(lambda: not quit_buttons(), 'Escape to close the popover')
    if cycles:
        print(f'{cycles} openings and closings of the popover first')
    item.Activate(640, 60, dbus_interface='org.kde.StatusNotifierItem')
    wait_until(quit_buttons, 'the popover')
    time.sleep(5.0)
    before = switches(app.pid)
    time.sleep(seconds)
    after = switches(app.pid)
    if not quit_buttons():
        raise SystemExit('the popover closed during the measurement')
    for kind in ('voluntary', 'nonvoluntary'):
        total = sum(after[key] - before.get(key, 0) for key in after if key[1] == kind)
        print(f'{kind} context switches with the menu open and idle: {total} in {seconds:g} s '
              f'({total * 60 / seconds:.1f} a minute)')
    for key in sorted(after):
        if after[key] != before.get(key, 0):
            print(f'  {key[0]} ({key[1]}): {after[key] - before.get(key, 0)}')
    app.stop()
