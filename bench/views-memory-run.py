#!/usr/bin/python3
'''The views' resident memory, step by step as a user goes through them, in one run of the real
program on a private Xvfb desktop with a tray host stand-in (tests/support/desktop.py), in a home of
its own that has Claude Code's folder (for the Integrations tab's Turn On… button): first launch
(the Welcome window), Settings opened from it, each Settings tab, the two consent sheets opened and
cancelled, the Settings window closed and opened again (the time until it is on screen, both
times), the popover's process picker opened and closed, 20 popover openings, and every window
closed again. VmRSS is read once a step has settled (a second after it shows). The run is made
twice, with the software scene graph (the default) and with OpenGL through Mesa
(QSG_RHI_BACKEND=opengl), and printed side by side.

Usage: bench/views-memory-run.py [build folder, default build/rel]
'''

import os
import re
import shutil
import sys
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [here, os.path.join(here, '..', 'tests', 'support'), os.path.join(here, '..', 'tests', 'Menu'),
                os.path.join(here, '..', 'tests', 'Settings')]
from desktop import Desktop, place_program, wait_until  # noqa: E402
from screen_pixel import ScreenPixels  # noqa: E402
from settings_flows import english  # noqa: E402
from tray_items import items_of, session_bus  # noqa: E402

build = sys.argv[1] if len(sys.argv) > 1 else 'build/rel'
binary = os.path.join(build, 'Stayvant', 'Stayvant')
SETTLE = 1.0


def rss_mb(pid):
    with open(f'/proc/{pid}/status') as status:
        for line in status:
            if line.startswith('VmRSS:'):
                return int(line.split()[1]) / 1024
    return 0.0


def measure(desktop, env):
    '''The resident memory after each step, with the times until Settings showed.'''
    rows = []
    label = env or 'default'

    def record(step):
        time.sleep(SETTLE)
        rows.append((step, rss_mb(app.pid)))
        print(f'{label}: {step} {rows[-1][1]:.1f} MB', file=sys.stderr, flush=True)

    # A first launch: the settings of a run before are gone.
    shutil.rmtree(desktop.path('config', 'Stayvant'), ignore_errors=True)
    # Claude Code's folder in the run's own home, and only there, so its row in Integrations has
    # a Turn On… button on any machine (folders named by the caller's environment are not read).
    os.makedirs(desktop.path('home', '.claude'), exist_ok=True)
    env = dict(env, CLAUDE_CONFIG_DIR=desktop.path('home', '.claude'), CODEX_HOME=desktop.path('home', '.codex'))
    bus = session_bus(desktop)
    # A copy under a name of its own, so a copy running elsewhere on the machine changes nothing.
    program = desktop.path('StayvantViewsMemory')
    if not os.path.exists(program):
        place_program(binary, program)
    app = desktop.launch([program], env=env)

    def window(title):
        out = desktop.run(['xdotool', 'search', '--onlyvisible', '--name', f'^{re.escape(title)}$'], check=False)
        ids = out.split()
        return ids[0] if ids else None

    def control(role, name):
        return desktop.find(app.accessible(), role, name)

    def switch(name):
        '''The control named name, not the label beside it.'''
        return wait_until(lambda: next((a for a in desktop.find_all(app.accessible(), None, name)
                                        if a.getRoleName() != 'label'), None), f'a control named {name!r}')

    def activate(title):
        desktop.run(['xdotool', 'windowactivate', '--sync', window(title)])

    welcome_title, settings_title = english('welcome.window'), english('settings.window')
    wait_until(lambda: window(welcome_title), 'the Welcome window', 60)
    record('Welcome shown')

    def open_settings():
        '''Ctrl+, in the Welcome window; the milliseconds until Settings is on screen.'''
        activate(welcome_title)
        start = time.monotonic()
        desktop.key('ctrl+comma')
        # Looked for without a pause (a look takes a few milliseconds).
        while not window(settings_title):
            if time.monotonic() - start > 30:
                raise SystemExit('Settings never showed')
        return (time.monotonic() - start) * 1000

    first_open = open_settings()
    record('Settings open')
    for key in ('settings.tab.general', 'settings.tab.integrations', 'settings.tab.verification',
                'settings.tab.about'):
        desktop.click(control('page tab', english(key)))
        record(f'  tab {english(key)}')

    def shown_windows():
        return set(desktop.run(['xdotool', 'search', '--onlyvisible', '--name', '.'], check=False).split())

    def sheet(button, what):
        '''Opens a consent sheet with the button (found as the window that appears: its title
        names the file) and cancels it with Escape.'''
        before = shown_windows()
        desktop.click(button)
        new = wait_until(lambda: shown_windows() - before, what, 30)
        time.sleep(SETTLE)
        desktop.key('Escape')
        wait_until(lambda: not shown_windows() & new, f'{what} to close', 30)

    desktop.click(control('page tab', english('settings.tab.integrations')))
    sheet(control('push button', english('integrations.enable')), 'the first agent\'s consent sheet')
    toggle = switch(english('terminal.toggle'))
    if not toggle.getState().contains(desktop.pyatspi.STATE_CHECKED):
        desktop.click(toggle)
    desktop.click(switch(english('terminal.setup')))
    prefix = english('direct.shell.add').split('%@')[0]
    add = wait_until(lambda: next((a for a in desktop.find_all(app.accessible(), 'push button')
                                   if (a.name or '').startswith(prefix)), None), 'the shell function\'s Add button')
    sheet(add, 'the shell function\'s consent sheet')
    record('both consent sheets opened and closed')

    activate(settings_title)
    desktop.key('alt+F4')
    wait_until(lambda: not window(settings_title), 'Settings to close', 30)
    record('Settings closed')
    again = open_settings()
    record('Settings open again')
    activate(settings_title)
    desktop.key('alt+F4')
    wait_until(lambda: not window(settings_title), 'Settings to close', 30)
    activate(welcome_title)
    desktop.key('Escape')
    wait_until(lambda: not window(welcome_title), 'the Welcome window to close', 30)
    record('Settings and Welcome closed')

    item = wait_until(lambda: items_of(desktop, bus, app.pid), 'the tray item', 60)[0]

    pixel = ScreenPixels(desktop.environment()['DISPLAY']).at
    # Inside where the popover opens below the pointer.
    x, y = 640, 200
    probe = (x, y + 20)

    def popover(then=None):
        '''Opens the popover at the pointer, runs then, and closes it with Escape; seen on screen
        by a pixel where it opens.'''
        # Not --sync: a move to where the pointer already is waits for motion that never comes.
        desktop.run(['xdotool', 'mousemove', str(x), str(y)])
        before = pixel(*probe)
        item.Activate(x, y, dbus_interface='org.kde.StatusNotifierItem')
        wait_until(lambda: pixel(*probe) != before, 'the popover to show')
        if then:
            then()
        time.sleep(0.3)
        desktop.key('Escape')
        wait_until(lambda: pixel(*probe) == before, 'the popover to close')
        # As a user's next click comes: after the closed popover is let go.
        time.sleep(0.3)

    def picker():
        desktop.click(control('push button', english('direct.process.button')))
        control('text', None)
        record('  the picker open')
        desktop.key('Escape')
        control('push button', english('direct.process.button'))

    popover(picker)
    record('the picker opened and closed')
    popover()
    record('popover opened once (after the picker)')
    for _ in range(19):
        popover()
    record('popover opened 20 times')
    time.sleep(2.0)
    record('every window closed again')
    rows.append(('highest', max(mb for _, mb in rows)))
    app.stop()
    return rows, (first_open, again)


# The software scene graph (the default) and OpenGL through Mesa, one after the other.
with Desktop(tray_host=True) as desktop:
    runs = [('software', measure(desktop, {})), ('OpenGL', measure(desktop, {'QSG_RHI_BACKEND': 'opengl'}))]
print(f'{"resident memory (VmRSS, MB)":<44}' + ''.join(f'{name:>10}' for name, _ in runs))
for index, (step, _) in enumerate(runs[0][1][0]):
    print(f'{step:<44}' + ''.join(f'{rows[index][1]:10.1f}' for _, (rows, _) in runs))
for label, index in (('Settings on screen after Ctrl+, (ms)', 0), ('  again, after closing it (ms)', 1)):
    print(f'{label:<44}' + ''.join(f'{times[index]:10.0f}' for _, (_, times) in runs))
