'''The application on the Wayland test desktop, natively and through XWayland, used as a person
would: a click on its icon in waybar opens the popover as a small floating window without a title
bar, which through XWayland asks for the top-right corner; Escape at the first press, a second
click on the icon and a click elsewhere each close it; a timer started in it holds the inhibitor
until Stop; Ctrl+, opens Settings, whose tabs change with the keyboard alone, and opens it again
on the tab chosen last with the keyboard on that tab.'''

import os
import re
import subprocess
import sys
import time
import unittest

SOURCE_DIR = os.environ.get('STAYVANT_SOURCE_DIR', '')
sys.path[:0] = [os.path.join(SOURCE_DIR, 'tests', 'Menu'), os.path.join(SOURCE_DIR, 'tests', 'Settings')]

from desktop import DesktopError, application_program, screenshot_dir, wait_until  # noqa: E402
from settings_flows import english  # noqa: E402
from tray_items import session_bus  # noqa: E402
from wayland_desktop import BAR_HEIGHT, WaylandDesktop  # noqa: E402

STAYVANT = application_program()
PORTAL = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'support', 'dbusmock', 'portal_inhibit.py')
PLATFORMS = ('wayland', 'xcb')
# A person's pace between two actions on the popover: waybar takes a second click on its icon
# within GTK's double-click time as a third, and the application takes a click on its icon this
# soon after the popover closed by a click elsewhere as the same click.
PACE = 0.5
# Escape, a click or a key reaches the popover at once; this is only the patience for a loaded machine.
CLOSING = 5


class WaylandViewsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        for path in (STAYVANT, PORTAL):
            if not os.path.exists(path):
                raise AssertionError(f'missing: {path}')
        cls.desktop = WaylandDesktop().__enter__()
        try:
            # A portal that grants inhibitions, where a running timer's shows.
            cls.desktop.start_mock(PORTAL, 'portal', 'org.freedesktop.portal.Desktop')
            cls.portal = session_bus(cls.desktop).get_object('org.freedesktop.portal.Desktop',
                                                             '/org/freedesktop/portal/desktop')
            cls.program = cls.desktop.place_program(STAYVANT)
        except BaseException:
            cls.desktop.__exit__(None, None, None)
            raise
        cls.pictures = screenshot_dir('wayland-views')

    @classmethod
    def tearDownClass(cls):
        cls.desktop.__exit__(None, None, None)

    def test_popover_timer_and_settings_keys_natively_and_through_XWayland(self):
        for platform in PLATFORMS:
            # As the autostart entry starts it: only the icon, no window.
            app = self.desktop.launch([self.program, '--launched-at-login'], name=f'Stayvant-{platform}',
                                      platform=platform)
            # Stopped after the subtest, whose failure's report shows the program's windows.
            try:
                with self.subTest(platform=platform):
                    self.use(app, platform)
                    self.assertEqual(app.stop(), 0, app.log())
            finally:
                if app.running():
                    app.stop()

    def use(self, app, platform):
        desktop = self.desktop
        [icon] = wait_until(lambda: app.check_running() and desktop.tray_icons(), "the icon in waybar's tray", 60)
        x, y, width, height = icon

        last_click = [0.0]

        def click_icon():
            time.sleep(max(0.0, last_click[0] + PACE - time.monotonic()))
            desktop.click_at(x + width // 2, y + height // 2)
            last_click[0] = time.monotonic()

        popover = self.open(app, click_icon)
        screen_width, screen_height = desktop.screen
        _, _, popover_width, popover_height = popover['rect']
        self.assertTrue(popover['floating'], popover)
        self.assertFalse(popover['fullscreen'], popover)
        self.assertNotEqual(popover['border'], 'normal', 'a title bar on the popover')
        self.assertLessEqual(popover_width, screen_width // 2, popover)
        self.assertLessEqual(popover_height, screen_height - BAR_HEIGHT, popover)
        if platform == 'xcb':
            self.assert_asks_for_top_right()
        desktop.screenshot(os.path.join(self.pictures, f'popover-{platform}.png'))

        elsewhere = (screen_width // 8, screen_height - 40)
        for how, close in (('Escape', lambda: desktop.key('Escape')),
                           ('a second click on the icon', click_icon),
                           ('a click elsewhere', lambda: desktop.click_at(*elsewhere))):
            if not self.popovers(app):
                self.open(app, click_icon)
            close()
            wait_until(lambda: not self.popovers(app), f'{how} to close the popover', CLOSING)
            time.sleep(PACE)

        self.open(app, click_icon)
        app.click(app.find('push button', '1 hr'))
        wait_until(self.inhibitions, 'the timer to hold the inhibitor', 10)
        app.click(app.find('push button', english('menu.manual.stop')))
        wait_until(lambda: not self.inhibitions(), 'Stop to release the inhibitor', 10)

        # Settings opens with the keyboard on its first tab.
        desktop.key('ctrl+comma')
        title = english('settings.window')
        wait_until(lambda: any(w['focused'] for w in app.windows() if w['name'] == title), 'Settings, focused')
        self.assertEqual(self.popovers(app), [], 'the popover closes for Settings')
        tab = {name: english(f'settings.tab.{name}') for name in ('general', 'integrations', 'verification')}
        for key, shown in (('space', 'general'), ('Right', 'integrations'), ('Tab', 'integrations'),
                           ('space', 'verification'), ('Left', 'integrations')):
            desktop.key(key)
            wait_until(lambda: self.selected_tab(app) == tab[shown], f'{key} to leave the {shown} tab selected',
                       CLOSING)
        desktop.screenshot(os.path.join(self.pictures, f'settings-{platform}.png'))
        desktop.key('alt+F4')
        wait_until(lambda: not [w for w in self.desktop.windows(app.pid) if w['name'] == title], 'Settings to close')

        # Ctrl+, from the popover opens it again on Integrations, with the keyboard there: Tab goes on
        # from Integrations.
        self.open(app, click_icon)
        desktop.key('ctrl+comma')
        wait_until(lambda: any(w['focused'] for w in app.windows() if w['name'] == title), 'Settings, focused again')
        wait_until(lambda: self.focused_tab(app) == tab['integrations'], 'the keyboard on the Integrations tab',
                   CLOSING)
        desktop.key('Tab')
        wait_until(lambda: self.focused_tab(app) == tab['verification'],
                   'Tab to go on from Integrations', CLOSING)
        self.assertEqual(self.selected_tab(app), tab['integrations'])
        desktop.key('alt+F4')
        wait_until(lambda: not [w for w in self.desktop.windows(app.pid) if w['name'] == title], 'Settings to close')

    def open(self, app, click_icon):
        '''Clicks the icon; returns the popover's window once the compositor has given it the keyboard
        and the application has taken it, as a screen reader hears. Qt's Wayland plugin passes a
        focus change on after a round trip, and only if it differs from the focus Qt has by then:
        a click elsewhere that reached the application with the activation would leave the popover
        active to Qt, and open.'''
        click_icon()

        def taken():
            window = next((w for w in self.popovers(app) if w['focused']), None)
            active = any(frame.getState().contains(self.desktop.pyatspi.STATE_ACTIVE)
                         for frame in app.find_all('frame', 'Stayvant'))
            return window if active else None
        try:
            return wait_until(taken, 'the popover, focused and active')
        except DesktopError as error:
            raise DesktopError(f'{error}; windows: {self.desktop.windows()}') from None

    def assert_asks_for_top_right(self):
        '''The focused popover asks XWayland for the top-right corner of the X screen's available area.'''
        # sway centres floating X11 windows itself: this reads where the popover asks to be, not where it shows.
        root = self.xprop('-root', '_NET_ACTIVE_WINDOW', '_NET_WORKAREA')
        window = re.search(r'_NET_ACTIVE_WINDOW\(WINDOW\): window id # (0x[0-9a-f]+)', root)
        self.assertIsNotNone(window, f'no active X window: {root}')
        area = re.search(r'_NET_WORKAREA\(CARDINAL\) = (\d+), (\d+), (\d+), (\d+)', root)
        left, top, width, _ = map(int, area.groups()) if area else (0, 0, *self.desktop.screen)
        hints = self.xprop('-id', window.group(1), 'WM_NORMAL_HINTS')
        asked = re.search(r'specified location: (-?\d+), (-?\d+)\s+.*specified size: (\d+) by (\d+)', hints)
        asked = tuple(map(int, asked.groups())) if asked else None
        self.assertTrue(asked and (asked[0] + asked[2], asked[1]) == (left + width, top),
                        f'the popover should ask for its top-right corner at ({left + width}, {top}), '
                        f'the X screen\'s available area\'s; it asks for (x, y, width, height) {asked}: {hints}')

    def xprop(self, *arguments):
        '''xprop's answer on XWayland, asked as the desktop's user: the only one its display lets in.'''
        process = self.desktop._spawn(['xprop', *arguments], 'xprop', stdout=subprocess.PIPE)
        answer, _ = process.communicate(timeout=CLOSING)
        if process.returncode != 0:
            raise DesktopError(f'xprop {" ".join(arguments)} failed: {self.desktop._log("xprop")}')
        return answer.decode()

    def popovers(self, app):
        app.check_running()
        return [w for w in self.desktop.windows(app.pid) if w['name'] == 'Stayvant']

    def selected_tab(self, app):
        return self.tab_in(app, self.desktop.pyatspi.STATE_CHECKED)

    def focused_tab(self, app):
        return self.tab_in(app, self.desktop.pyatspi.STATE_FOCUSED)

    def tab_in(self, app, state):
        return next((t.name for t in app.find_all('page tab') if t.getState().contains(state)), None)

    def inhibitions(self):
        return list(self.portal.ListInhibitions(dbus_interface='org.freedesktop.DBus.Mock'))


if __name__ == '__main__':
    unittest.main(verbosity=2)
