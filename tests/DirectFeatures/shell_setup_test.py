'''The shell function's setup in the application itself, on a real display: the settings window
opened by its launcher action after a first launch, the Integrations tab's terminal section, "Add
to …" shows the consent window with the block for the app's port, Escape writes nothing, Return
adds the block, a real zsh started in that home loads the function and keeps the computer awake
through the app (logind's mock lists the inhibitor meanwhile), and Remove gives the file back as
it was.'''

import os
import re
import shutil
import subprocess
import sys
import time
import unittest

from desktop import Desktop, application_program, screenshot_dir, wait_until

SOURCE_DIR = os.environ.get('STAYVANT_SOURCE_DIR', '')
sys.path.insert(0, os.path.join(SOURCE_DIR, 'tests', 'Settings'))
from settings_flows import SettingsUser, SystemServices, english, own_program, qml_warnings  # noqa: E402

STAYVANT = application_program()


def read(path):
    with open(path, 'rb') as file:
        return file.read()


class ShellSetupTest(unittest.TestCase):
    def test_add_after_consent_run_in_zsh_and_remove(self):
        self.assertTrue(os.access(STAYVANT, os.X_OK), f'not built: {STAYVANT}')
        self.assertTrue(shutil.which('zsh'), 'zsh is not installed; scripts/install-deps.sh installs it')
        desktop = Desktop(tray_host=True).__enter__()
        self.addCleanup(desktop.stop)
        program = own_program(desktop, STAYVANT, 'Stayvant-shell')
        # zsh reads its rc file from ZDOTDIR: the app must find it there, not in HOME.
        zdotdir = desktop.path('home', 'zsh')
        os.makedirs(zdotdir)
        rc = os.path.join(zdotdir, '.zshrc')
        before = b'alias l=ls\n'
        with open(rc, 'wb') as file:
            file.write(before)
        shell_environment = {'ZDOTDIR': zdotdir}
        services = SystemServices(desktop)
        # A first launch: the Welcome window it would show 1.5 s after start must not come over the
        # Settings window the launcher asked for, nor take the sheet's keyboard.
        app = desktop.launch([program, '--action=settings'], env={**services.environment(), **shell_environment})
        ports = wait_until(lambda: app.check_running() and app.listening_ports(), 'the application to listen', 60)
        self.assertEqual(len(ports), 1, ports)
        port = next(iter(ports))
        user = SettingsUser(self, desktop, app, screenshot_dir('desktop', 'shell-setup'))
        shots = user.shots

        desktop.click(user.control(english('settings.tab.integrations')))
        toggle = user.control(english('terminal.toggle'))
        if not toggle.getState().contains(desktop.pyatspi.STATE_CHECKED):
            desktop.click(toggle)
        desktop.click(user.control(english('terminal.setup')))
        # Shown from the application's HOME, the desktop's temporary one.
        home = desktop.path('home')
        shown_rc = '~' + rc[len(home):] if rc.startswith(home + '/') else rc
        add = english('direct.shell.add').replace('%@', shown_rc)
        title = english('direct.shell.consent.title').replace('%@', shown_rc)
        block = re.compile(rf'# >>> Stayvant .*127\.0\.0\.1:{port}/.*# <<< Stayvant terminal commands', re.S)

        # Escape in the sheet cancels and writes nothing.
        desktop.click(user.control(add))
        sheet = app.find('frame', title)
        app.find(name=block)
        x, y, width, height = desktop.extents(sheet)
        self.assertEqual(width, 540)
        for name in (english('direct.cancel'), english('direct.shell.consent.confirm')):
            bx, by, bwidth, bheight = desktop.extents(app.find('push button', name))
            self.assertLessEqual(by + bheight, y + height, name)
        desktop.screenshot(os.path.join(shots, 'sheet.png'), sheet)
        # Keys go to the sheet once the window manager has given it the focus, a moment after it maps.
        def focus_sheet():
            window = wait_until(lambda: desktop.window_named(title), 'the sheet\'s window')
            desktop.run(['xdotool', 'windowactivate', '--sync', str(window)])
        focus_sheet()
        desktop.key('Escape')
        wait_until(lambda: not app.find_all('frame', title), 'the sheet to close')
        self.assertEqual(read(rc), before)
        # A synchronous move to where the pointer already is waits for motion that never comes.
        desktop.run(['xdotool', 'mousemove', '0', '0'])

        # Return adds the block the sheet showed.
        desktop.click(user.control(add))
        app.find('frame', title)
        focus_sheet()
        desktop.key('Return')
        installed = app.find('label', english('direct.shell.installed'))
        # The wheel brings the rest of the section into the window.
        desktop.click(installed, button=5)
        desktop.run(['xdotool', 'click', '--repeat', '9', '--delay', '20', '5'])
        remove = user.control(english('direct.shell.remove').replace('%@', shown_rc))
        written = read(rc).decode()
        self.assertTrue(written.startswith(before.decode() + '\n'), written)
        self.assertRegex(written, block)
        desktop.screenshot(os.path.join(shots, 'installed.png'), app.find('frame', re.compile('.+')))

        # A new terminal's zsh has the function, and the app keeps the computer awake while it runs.
        self.assertEqual(services.inhibitors(), 0)
        environment = desktop.environment(shell_environment)
        started = time.monotonic()
        command = subprocess.Popen(['zsh', '-i', '-c', 'stayvant sleep 3'], env=environment,
                                   stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        wait_until(lambda: services.inhibitors() == 1, 'logind to list the inhibitor while the command runs')
        self.assertIsNone(command.poll(), 'the command ended before the inhibitor was listed')
        out, err = command.communicate(timeout=60)
        self.assertEqual(command.returncode, 0, err.decode())
        self.assertGreaterEqual(time.monotonic() - started, 3)
        wait_until(lambda: services.inhibitors() == 0, 'the inhibitor to go after the command')

        desktop.click(remove)
        wait_until(lambda: read(rc) == before, 'the file as it was before')
        self.assertEqual([frame.name for frame in app.find_all('frame')], ['Stayvant Settings'],
                         'the launcher asked for Settings alone')
        self.assertEqual(app.stop(), 0, app.log())
        self.assertEqual(qml_warnings(app), [])


if __name__ == '__main__':
    unittest.main(verbosity=2)
