'''The real application's windows on a private desktop: the Welcome window at the first launch and
the Status window after it, Escape and Return in the Welcome window, Ctrl+, and the launcher's
actions, positions kept across closing and restored inside the available area, open windows listed
in the taskbar whatever the placement, the hidden-icon notice, without a tray the Status window kept
minimized in the taskbar until a tray shows the icon, and the software scene graph unless another
backend is asked for.'''

import json
import os
import re
import subprocess
import time
import unittest

from desktop import DesktopTestCase, application_program, screenshot_dir, wait_until

STAYVANT = application_program()
SOURCE_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..')
AVAILABLE = (0, 30, 1280, 730)


def english(key):
    '''The catalogue's English text for key, as the application shows it.'''
    with open(os.path.join(SOURCE_DIR, 'Core', 'Texts', 'strings', 'catalogue.inc'), encoding='utf-8') as file:
        found = re.search(r'TEXT\("' + re.escape(key) + r'",\s*"((?:[^"\\]|\\.)*)"', file.read())
    if not found:
        raise AssertionError(f'no text {key} in the catalogue')
    return found.group(1).replace('\\"', '"')


WELCOME = english('welcome.window')
SETTINGS = english('settings.window')
NOTICE = english('welcome.hidden.title')


def shots(name):
    return os.path.join(screenshot_dir('windows'), name)


class WindowsTest(DesktopTestCase):
    needs = (STAYVANT,)

    def tearDown(self):
        for app in list(self.desktop._apps):
            app.stop()

    # Helpers

    def settings_file(self):
        return self.desktop.path('config', 'Stayvant', 'settings.json')

    def stored(self):
        try:
            with open(self.settings_file()) as file:
                return json.load(file)['values']
        except (OSError, ValueError, KeyError):
            return {}

    def store(self, **values):
        '''Replaces the settings file, with the application not running.'''
        os.makedirs(os.path.dirname(self.settings_file()), exist_ok=True)
        self.write({key: ({'bool': v} if isinstance(v, bool) else {'string': v}) for key, v in values.items()})

    def write(self, values):
        with open(self.settings_file(), 'w') as file:
            json.dump({'format': 1, 'values': values}, file)

    def start(self, *arguments, env=None):
        app = self.desktop.launch([STAYVANT, *arguments], env=env)
        wait_until(lambda: app.check_running() and app.listening_ports(), 'the application to listen', 60)
        return app

    def second_launch(self, *arguments):
        env = self.desktop.environment({'QT_QPA_PLATFORM': 'xcb'})
        if 'ASAN_OPTIONS' in env:
            # As the desktop launches programs: Qt's xcb plugin trips the strict string check.
            env['ASAN_OPTIONS'] = re.sub(r'(^|:)(strict_string_checks|detect_leaks)=[^:]*', '',
                                         env['ASAN_OPTIONS']).strip(':') + ':detect_leaks=0'
        return subprocess.run([STAYVANT, *arguments], env=env, capture_output=True, timeout=30)

    def gone(self, title):
        return self.desktop.window_named(title) is None

    def frame_of(self, app, title):
        return app.find('frame', title)

    def draws_with_opengl(self, app):
        '''Whether a GL driver (Mesa's DRI driver on Xvfb) is loaded into the application.'''
        with open(f'/proc/{app.pid}/maps') as maps:
            return any('_dri.so' in line for line in maps)

    def skips_taskbar(self, window):
        out = self.desktop.run(['xprop', '-id', str(window), '_NET_WM_STATE'])
        return '_NET_WM_STATE_SKIP_TASKBAR' in out

    def inside(self, extents):
        x, y, width, height = extents
        left, top, area_width, area_height = AVAILABLE
        return left <= x and x + width <= left + area_width and top <= y and y + height <= top + area_height

    # Tests

    def test_1_first_launch_welcome_then_status(self):
        app = self.start()
        started = time.monotonic()
        welcome = wait_until(lambda: self.desktop.window_named(WELCOME), 'the Welcome window', 30)
        self.assertGreaterEqual(time.monotonic() - started, 1.0, 'shown after the launch check')
        wait_until(lambda: self.stored().get('welcomeShown') == {'bool': True}, '"welcomeShown" stored')
        frame = self.frame_of(app, WELCOME)
        self.assertTrue(self.inside(self.desktop.extents(frame)))
        self.assertFalse(self.skips_taskbar(welcome), 'a launch window is listed')
        self.desktop.screenshot(shots('welcome.png'), frame)
        self.assertFalse(self.draws_with_opengl(app), 'the software scene graph by default')

        self.desktop.run(['xdotool', 'windowactivate', '--sync', str(welcome)])
        self.desktop.key('Escape')
        wait_until(lambda: self.gone(WELCOME), 'Escape to close the Welcome window')

        self.assertEqual(app.stop(), 0, app.log())
        # Asked for, another backend draws.
        app = self.start(env={'QSG_RHI_BACKEND': 'opengl'})
        status = wait_until(lambda: self.desktop.window_named('Stayvant'), 'the Status window on the next launch', 30)
        self.assertIsNone(self.desktop.window_named(WELCOME))
        self.desktop.screenshot(shots('status.png'), self.frame_of(app, 'Stayvant'))
        self.assertTrue(self.draws_with_opengl(app), 'QSG_RHI_BACKEND=opengl is followed')

        self.desktop.run(['xdotool', 'windowactivate', '--sync', str(status)])
        self.desktop.key('ctrl+comma')
        wait_until(lambda: self.desktop.window_named(SETTINGS), 'Ctrl+, to open Settings', 30)

    def test_2_return_in_welcome_opens_settings_on_integrations(self):
        self.store()
        app = self.start()
        welcome = wait_until(lambda: self.desktop.window_named(WELCOME), 'the Welcome window', 30)
        self.desktop.run(['xdotool', 'windowactivate', '--sync', str(welcome)])
        self.desktop.key('Return')
        wait_until(lambda: self.desktop.window_named(SETTINGS), 'Return to open Settings', 30)
        self.assertTrue(self.gone(WELCOME))
        tab = app.find('page tab', english('settings.tab.integrations'))
        states = tab.getState()
        self.assertTrue(states.contains(self.desktop.pyatspi.STATE_SELECTED)
                        or states.contains(self.desktop.pyatspi.STATE_CHECKED), 'on the Integrations tab')
        app.stop()

    def test_3_launcher_actions_and_positions(self):
        self.store(welcomeShown=True, appPlacement='menuBar')
        app = self.start('--launched-at-login')
        unknown = self.second_launch('--action=fly')
        self.assertEqual(unknown.returncode, 2)
        self.assertIn(b'fly', unknown.stderr)
        self.assertIsNone(self.desktop.window_named(SETTINGS), 'an unknown action runs nothing')

        self.assertEqual(self.second_launch('--action=settings').returncode, 0)
        settings = wait_until(lambda: self.desktop.window_named(SETTINGS), 'the action to open Settings', 30)
        self.assert_listed(settings, 'placement menuBar, no other window')

        self.desktop.run(['xdotool', 'windowmove', '--sync', str(settings), '200', '150'])
        moved = self.desktop.extents(self.frame_of(app, SETTINGS))
        self.desktop.run(['xdotool', 'windowactivate', '--sync', str(settings)])
        self.desktop.key('alt+F4')
        wait_until(lambda: self.gone(SETTINGS), 'Settings to close')

        self.assertEqual(self.second_launch('--action=settings').returncode, 0)
        wait_until(lambda: self.desktop.window_named(SETTINGS), 'Settings again', 30)
        self.assertEqual(self.desktop.extents(self.frame_of(app, SETTINGS))[:2], moved[:2], 'at the same place')
        self.assertEqual(app.stop(), 0, app.log())

        stored = wait_until(lambda: (lambda s: s if 'windowFrame.Settings' in s else None)(self.stored()),
                            'the frame stored')
        for frame in ('5000 100 400 300', '100 -300 400 300'):
            stored['windowFrame.Settings'] = {'string': frame}
            self.write(stored)
            app = self.start('--launched-at-login', '--action=settings')
            wait_until(lambda: self.desktop.window_named(SETTINGS), 'Settings from the action at launch', 30)
            extents = wait_until(lambda: (lambda e: e if self.inside(e) else None)(
                self.desktop.extents(self.frame_of(app, SETTINGS))), f'{frame} back inside the available area')
            self.assertTrue(self.inside(extents))
            app.stop()

    def assert_listed(self, window, why):
        # A listing request would come once the window is mapped and focused.
        wait_until(lambda: self.desktop.run(['xdotool', 'getwindowfocus'], check=False).strip() == str(window),
                   'the window to have the focus')
        time.sleep(0.5)
        state = self.desktop.run(['xprop', '-id', str(window), '_NET_WM_STATE'])
        self.assertNotIn('_NET_WM_STATE_SKIP_TASKBAR', state, f'{why}: listed in the taskbar')
        self.assertNotIn('_NET_WM_STATE_SKIP_PAGER', state, f'{why}: listed in the window switcher')

    def test_4_open_windows_are_listed_whatever_the_placement(self):
        self.store(welcomeShown=True, appPlacement='dock')
        app = self.start('--launched-at-login')
        self.second_launch('--action=settings')
        settings = wait_until(lambda: self.desktop.window_named(SETTINGS), 'Settings', 30)
        self.assert_listed(settings, 'placement dock')
        app.stop()

    def test_5_notice_without_a_tray(self):
        self.desktop.stop_tray_host()
        try:
            self.store(welcomeShown=True, appPlacement='menuBar')
            app = self.start()
            wait_until(lambda: self.desktop.window_named(WELCOME), 'the Welcome window explaining the hidden icon', 30)
            notice = app.find('label', NOTICE)
            frame = self.frame_of(app, WELCOME)
            tall = self.desktop.extents(frame)[3]
            self.desktop.screenshot(shots('welcome-hidden-icon.png'), frame)
            self.assertIsNotNone(notice)
            # Its warning symbol, in its own yellow, stands before the title.
            x, y, _, height = self.desktop.extents(notice)
            screen = self.desktop.screenshot(shots('welcome-hidden-icon-screen.png'))
            before = subprocess.run(['convert', screen, '-crop', f'32x{height}+{x - 32}+{y}', '+repage', '-format', '%c',
                                     'histogram:info:-'], capture_output=True, text=True, check=True).stdout
            self.assertIn('#F5B400', before.upper(), 'no warning symbol before the notice\'s title')

            self.desktop.start_tray_host()
            wait_until(lambda: not self.desktop.find_all(app.accessible(), 'label', NOTICE),
                       'the notice to go once a tray shows the icon', 30)
            wait_until(lambda: self.desktop.extents(self.frame_of(app, WELCOME))[3] < tall, 'a shorter window')
            app.stop()
        finally:
            if self.desktop._watcher is None:
                self.desktop.start_tray_host()

    def test_6_desktop_entry_is_valid(self):
        entry = os.path.join(SOURCE_DIR, 'Stayvant', 'stayvant.desktop')
        result = subprocess.run(['desktop-file-validate', entry], capture_output=True, text=True)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        with open(entry) as file:
            self.assertIn('Actions=settings;keep-awake;stop-keeping-awake;', file.read())

    def status_windows(self):
        '''The Status window, mapped or minimized: (id, iconic) pairs.'''
        out = self.desktop.run(['xdotool', 'search', '--name', '^Stayvant$'], check=False)
        found = []
        for window in out.split():
            state = self.desktop.run(['xprop', '-id', window, 'WM_STATE'], check=False)
            if 'window state:' in state:
                found.append((int(window), 'Iconic' in state))
        return found

    def test_7_without_a_tray_the_status_window_stays_in_the_taskbar(self):
        self.desktop.stop_tray_host()
        try:
            self.store(welcomeShown=True)
            self.start()
            status = wait_until(lambda: self.desktop.window_named('Stayvant'), 'the Status window', 30)

            def close():
                self.desktop.run(['xdotool', 'windowactivate', '--sync', str(status)])
                self.desktop.key('alt+F4')
                wait_until(lambda: self.status_windows() == [(status, True)], 'the Status window minimized')
                state = self.desktop.run(['xprop', '-id', str(status), '_NET_WM_STATE'])
                self.assertNotIn('_NET_WM_STATE_SKIP_TASKBAR', state, 'minimized, it stays in the taskbar')
            close()
            # As the taskbar activates it.
            self.desktop.run(['xdotool', 'windowactivate', str(status)])
            wait_until(lambda: self.desktop.window_named('Stayvant') == status, 'the Status window back')
            self.desktop.screenshot(shots('status-back.png'), self.frame_of(self.desktop._apps[-1], 'Stayvant'))
            close()

            self.desktop.start_tray_host()
            wait_until(lambda: self.status_windows() == [], 'the Status window to close once a tray shows the icon')
        finally:
            if self.desktop._watcher is None:
                self.desktop.start_tray_host()


if __name__ == '__main__':
    unittest.main(verbosity=2)
