'''The real application's process picker in its tray popover, on a private desktop with a private
system bus (logind stand-in): "Watch a Process…" opens the picker with the search field focused;
typing finds a sleep the test started in a pseudo-terminal; clicking its row keeps the computer
awake (logind lists the inhibitor with the process's reason, the menu lists the task); killing the
sleep releases both. Screenshots of the picker in English, German and Arabic.'''

import json
import os
import pty
import random
import re
import signal
import sys
import unittest

SOURCE_DIR = os.environ.get('STAYVANT_SOURCE_DIR', '')
sys.path[:0] = [os.path.join(SOURCE_DIR, 'tests', 'Menu'), os.path.join(SOURCE_DIR, 'tests', 'Settings')]

import desktop as desktop_module  # noqa: E402
from desktop import DesktopTestCase, application_program, screenshot_dir, wait_until  # noqa: E402
from settings_flows import CATALOGUE, SystemServices, english, own_program  # noqa: E402
from tray_items import items_of, session_bus  # noqa: E402

STAYVANT = application_program()
ITEM_IFACE = 'org.kde.StatusNotifierItem'


def translated(key, language):
    '''A text of the direct edition in a language's table, as the application shows it.'''
    path = os.path.join(SOURCE_DIR, 'Core', 'Texts', 'strings', 'direct', language + '.inc')
    with open(path, encoding='utf-8') as file:
        found = re.search(r'TEXT\("' + re.escape(key) + r'",\s*"((?:[^"\\]|\\.)*)"', file.read())
    if not found:
        raise AssertionError(f'no text {key} in {path}')
    return found.group(1)


class TerminalSleep:
    '''A sleep run by a shell in a pseudo-terminal of its own, as a user starts one in a terminal.'''

    def __init__(self, seconds):
        self.seconds = seconds
        self.shell, self.terminal = pty.fork()
        if self.shell == 0:
            os.execvp('sh', ['sh', '-c', f'sleep {seconds}; :'])
        self.pid = wait_until(self._sleep_pid, 'the sleep to start under its shell', 10)

    def _sleep_pid(self):
        with open(f'/proc/{self.shell}/task/{self.shell}/children') as file:
            children = [int(pid) for pid in file.read().split()]
        for pid in children:
            with open(f'/proc/{pid}/comm') as file:
                if file.read().strip() == 'sleep':
                    return pid
        return None

    def kill(self):
        try:
            os.kill(self.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass

    def close(self):
        self.kill()
        try:
            os.kill(self.shell, signal.SIGKILL)
        except ProcessLookupError:
            pass
        os.waitpid(self.shell, 0)
        os.close(self.terminal)


class ProcessPickerTest(DesktopTestCase):
    needs = (STAYVANT, CATALOGUE)

    @classmethod
    def set_up_desktop(cls):
        # logind's stand-in on a system bus of the test's own, where the inhibitor shows.
        cls.services = SystemServices(cls.desktop)
        cls.bus = session_bus(cls.desktop)
        cls.program = own_program(cls.desktop, STAYVANT, 'Stayvant-picker')

    def launch(self, language):
        '''The application in a language, as the autostart entry starts it, with its popover open.'''
        folder = os.path.join(self.desktop.path('config'), 'Stayvant')
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, 'settings.json'), 'w') as file:
            json.dump({'format': 1, 'values': {'appLanguage': {'string': language}, 'welcomeShown': {'bool': True}}},
                      file)
        self.app = self.desktop.launch([self.program, '--launched-at-login'], env=self.services.environment())
        self.addCleanup(self.app.stop)
        item = wait_until(lambda: self.app.check_running() and next(iter(items_of(self.desktop, self.bus, self.app.pid)),
                                                                    None),
                          'the application\'s tray item', 60)
        self.desktop.run(['xdotool', 'mousemove', '--sync', '700', '60'])
        item.Activate(700, 60, dbus_interface=ITEM_IFACE)
        return wait_until(self.popover, 'the popover, active')

    def quit(self):
        '''Quits before the next launch: a second copy would hand over to the first and end.'''
        self.app.stop()

    def popover(self):
        for frame in self.desktop.find_all(self.app.accessible(), 'frame', 'Stayvant'):
            if frame.getState().contains(self.desktop.pyatspi.STATE_ACTIVE):
                return frame
        return None

    def find(self, role, name, timeout=desktop_module.TIMEOUT):
        return self.desktop.find(self.app.accessible(), role, name, timeout=timeout)

    def found(self, role, name):
        return self.desktop.find_all(self.app.accessible(), role, name)

    def open_picker(self, button_text):
        self.desktop.click(self.find('push button', button_text))
        search = self.find('text', None)
        wait_until(lambda: search.getState().contains(self.desktop.pyatspi.STATE_FOCUSED),
                   'the search field to have the focus')
        return search

    def test_a_picked_process_keeps_the_computer_awake_until_it_quits(self):
        seconds = random.randint(100000, 999999)
        sleep = TerminalSleep(seconds)
        self.addCleanup(sleep.close)
        frame = self.launch('en')
        self.open_picker(english('direct.process.button'))

        # Typed without a click: the panel opened with the focus in the search field.
        self.desktop.type(f'sleep {seconds}')
        row = self.find('push button', 'sleep')
        wait_until(lambda: len(self.found('push button', 'sleep')) == 1, 'one row: the test\'s sleep')
        self.desktop.screenshot(os.path.join(screenshot_dir('desktop', 'process-picker'), 'picker-search-en.png'),
                                frame)
        self.desktop.click(row)

        reason = english('direct.process.holdReason').replace('%@', 'sleep')
        wait_until(lambda: self.services.inhibitors(who=reason), f'logind to list "{reason}"')
        wait_until(lambda: not self.found('push button', 'sleep'), 'the picked row to leave the list')
        # The menu's list of tasks shows it, with the detail of a watched process.
        self.find('label', 'sleep')
        self.find('label', english('direct.process.holdDetail'))

        # The process's end is heard at once, not at the next sweep 30 seconds later.
        sleep.kill()
        wait_until(lambda: not self.services.inhibitors(who=reason), 'the inhibitor to be released', 5)
        wait_until(lambda: not self.found('label', english('direct.process.holdDetail')), 'the task to leave the menu', 5)

        # Escape is the panel's Done: the menu's own sections come back, and the menu stays open.
        self.desktop.key('Escape')
        self.find('push button', english('direct.process.button'))
        self.assertFalse(self.found('text', None), 'the search field went with the panel')
        self.assertIsNotNone(self.popover(), 'the menu stays open')
        self.quit()

    def test_the_picker_in_german_and_arabic(self):
        sleep = TerminalSleep(random.randint(100000, 999999))
        self.addCleanup(sleep.close)
        for language in ('de', 'ar'):
            with self.subTest(language=language):
                frame = self.launch(language)
                self.open_picker(translated('direct.process.button', language))
                # The test's sleep, started from a shell in a terminal, is a likely candidate.
                self.find(None, translated('direct.process.candidates', language))
                self.find('push button', 'sleep')
                self.desktop.screenshot(
                    os.path.join(screenshot_dir('desktop', 'process-picker'), f'picker-{language}.png'), frame)
            self.quit()


if __name__ == '__main__':
    unittest.main(verbosity=2)
