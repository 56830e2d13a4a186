'''The real application's menu content in its tray popover, on a private desktop with a private
system bus (logind stand-in) and the portal stand-in: the duration buttons hold a sleep inhibitor
and Stop releases it; "More" is a menu inside the popover, driven with keys; "Custom…" opens
the editor and Cancel closes it; Quit ends the application.'''

import os
import re
import subprocess
import unittest

import desktop as desktop_module
from desktop import DesktopTestCase, application_program, place_program, screenshot_dir, wait_until
from tray_items import items_of, session_bus

SOURCE_DIR = os.environ.get('STAYVANT_SOURCE_DIR', '')
STAYVANT = application_program()
PORTAL = os.path.join(SOURCE_DIR, 'tests', 'support', 'dbusmock', 'portal_inhibit.py')
CATALOGUE = os.path.join(SOURCE_DIR, 'Core', 'Texts', 'strings', 'catalogue.inc')
ITEM_IFACE = 'org.kde.StatusNotifierItem'


def english(key):
    '''The English default of a catalogue text.'''
    with open(CATALOGUE, encoding='utf-8') as file:
        found = re.search(r'TEXT\("' + re.escape(key) + r'",\s*"((?:[^"\\]|\\.)*)"', file.read())
    if not found:
        raise AssertionError(f'no text {key} in the catalogue')
    return found.group(1)


class MenuContentTest(DesktopTestCase):
    needs = (STAYVANT, PORTAL, CATALOGUE)

    @classmethod
    def set_up_desktop(cls):
        desktop = cls.desktop
        # A system bus of the test's own with the logind stand-in, where the inhibitor shows.
        config = desktop.path('system-bus.conf')
        with open(config, 'w') as file:
            file.write(desktop_module._bus_config(desktop.path('runtime')))
        bus = desktop._spawn(['dbus-daemon', '--config-file=' + config, '--nofork', '--print-address=1'],
                             'system-bus', stdout=subprocess.PIPE)
        cls.system_bus = bus.stdout.readline().decode().strip()
        bus.stdout.close()
        if not cls.system_bus:
            raise AssertionError('the private system bus gave no address')
        system = {'DBUS_SYSTEM_BUS_ADDRESS': cls.system_bus}
        desktop.start_mock('logind', 'logind', 'org.freedesktop.login1', system_bus=cls.system_bus)
        desktop.start_mock(PORTAL, 'portal', 'org.freedesktop.portal.Desktop')

        cls.bus = session_bus(desktop)
        # A copy under a name of its own: a copy of the program running elsewhere on the machine
        # would otherwise make this one stand aside with an alert.
        program = place_program(STAYVANT, desktop.path('StayvantMenuTest'))
        # As the autostart entry starts it: no window takes the focus the popover needs.
        cls.app = desktop.launch([program, '--launched-at-login'], env=system)
        cls.item = wait_until(lambda: cls.app.check_running() and next(iter(items_of(desktop, cls.bus, cls.app.pid)), None),
                              'the application\'s tray item', 60)

    @classmethod
    def logind(cls, method):
        result = subprocess.run(['dbus-send', '--bus=' + cls.system_bus, '--print-reply', '--dest=org.freedesktop.login1',
                                 '/org/freedesktop/login1', method], capture_output=True, timeout=10)
        return result.stdout.decode() if result.returncode == 0 else None

    def inhibited(self):
        return 'Stayvant' in (self.logind('org.freedesktop.login1.Manager.ListInhibitors') or '')

    def button(self, name):
        return self.desktop.find(self.app.accessible(), 'push button', name)

    def buttons(self, name):
        return self.desktop.find_all(self.app.accessible(), 'push button', name)

    def running_label(self):
        '''The manual section's running text, "Manually, until <time>".'''
        start = english('menu.manual.until').replace('%@', '')
        return next(iter(self.desktop.find_all(self.app.accessible(), 'label', lambda name: name.startswith(start))),
                    None)

    def press(self, accessible):
        action = accessible.queryAction()
        names = [action.getName(i) for i in range(action.nActions)]
        self.assertIn('Press', names)
        action.doAction(names.index('Press'))

    def popover(self):
        for frame in self.desktop.find_all(self.app.accessible(), 'frame', 'Stayvant'):
            if frame.getState().contains(self.desktop.pyatspi.STATE_ACTIVE):
                return frame
        return None

    def test_menu_content_end_to_end(self):
        self.desktop.run(['xdotool', 'mousemove', '--sync', '700', '60'])
        self.item.Activate(700, 60, dbus_interface=ITEM_IFACE)
        frame = wait_until(self.popover, 'the popover, active')
        shots = screenshot_dir('menu')

        # A duration button holds an inhibitor until Stop.
        self.press(self.button('30 min'))
        wait_until(self.running_label, 'the running manual keep-awake')
        stop = self.button(english('menu.manual.stop'))
        wait_until(self.inhibited, 'logind to list the inhibitor')
        self.desktop.screenshot(os.path.join(shots, 'menu-content-running.png'))
        self.press(stop)
        wait_until(lambda: not self.inhibited(), 'the inhibitor to be released')
        self.button('30 min')

        # "More" is a menu inside the popover, its rows in the accessibility tree and not cut off.
        self.desktop.click(self.button(english('menu.manual.more')))
        rows = wait_until(lambda: self.desktop.find_all(self.app.accessible(), 'menu item'), 'the menu\'s rows')
        self.assertEqual([row.name for row in rows][3:], [english('menu.manual.untilOff'), english('menu.manual.custom')])
        px, py, pw, ph = self.desktop.extents(frame)
        for row in rows:
            x, y, width, height = self.desktop.extents(row)
            self.assertTrue(px <= x and x + width <= px + pw and py <= y and y + height <= py + ph,
                            f'{row.name!r} {x, y, width, height} inside the popover {px, py, pw, ph}')
        self.desktop.screenshot(os.path.join(shots, 'menu-content-more.png'))
        # The first row has the keyboard: Down, Return starts four hours.
        self.desktop.key('Down', 'Return')
        wait_until(lambda: not self.buttons('30 min'), 'four hours to start')
        self.assertIsNotNone(self.running_label())
        wait_until(self.inhibited, 'logind to list the inhibitor')
        self.press(self.button(english('menu.manual.stop')))
        wait_until(lambda: not self.inhibited(), 'the inhibitor to be released')

        # "Custom…" opens the editor; Cancel brings the buttons back.
        self.desktop.click(self.button(english('menu.manual.more')))
        self.desktop.click(self.desktop.find(self.app.accessible(), 'menu item', english('menu.manual.custom')))
        cancel = self.button(english('common.cancel'))
        self.button(english('menu.custom.start'))
        self.desktop.screenshot(os.path.join(shots, 'menu-content-editor.png'))
        self.press(cancel)
        self.button('30 min')

        # Quit ends the application through its normal termination.
        self.press(self.button(english('menu.quit')))
        self.assertEqual(self.app.wait(), 0)


if __name__ == '__main__':
    unittest.main(verbosity=2)
