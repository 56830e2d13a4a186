'''The real application's tray icon and popover on a private desktop, with the test's tray host
stand-in: the icon follows the keep-awake state, Activate opens the popover at the host's point (at
the pointer when the point is local to the host's widget), and
Escape, a second Activate or a click on another window close it, and an Activate right after Escape
opens it for good; the icon's menu is exported and its
Settings… opens Settings; with the tray host gone, the popover's "Add Icon to the Tray Again" closes
it and the icon registers again.'''

import json
import os
import re
import sys
import time
import unittest
import urllib.request

import dbus

from desktop import DesktopTestCase, application_program, screenshot_dir, wait_until
from tray_items import items_of, session_bus

sys.path.insert(0, os.path.join(os.environ.get('STAYVANT_SOURCE_DIR', ''), 'tests', 'Settings'))
from settings_flows import english  # noqa: E402

BINARY_DIR = os.environ.get('STAYVANT_BINARY_DIR', '')
STAYVANT = application_program()
VIEW_HOST = os.path.join(BINARY_DIR, 'tests', 'support', 'ViewHost')
PORTAL = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'support', 'dbusmock', 'portal_inhibit.py')
ITEM_IFACE = 'org.kde.StatusNotifierItem'
AVAILABLE = (0, 30, 1280, 730)


class TrayTest(DesktopTestCase):
    needs = (STAYVANT, VIEW_HOST)

    @classmethod
    def set_up_desktop(cls):
        # A portal that grants inhibitions, so a hook makes the application hold.
        cls.desktop.start_mock(PORTAL, 'portal', 'org.freedesktop.portal.Desktop')
        cls.bus = session_bus(cls.desktop)
        # At login: no launch window takes the focus the popover needs.
        cls.app = cls.desktop.launch([STAYVANT, '--launched-at-login'])
        cls.port = wait_until(lambda: cls.app.check_running() and cls.app.listening_ports(),
                              'the application to listen', 60)
        cls.port = sorted(cls.port)[0]
        cls.item = wait_until(cls.own_item, 'the application\'s tray item', 60)

    def setUp(self):
        # Each test starts with nothing of the application open, whatever the last one left.
        self.close_everything()

    def close_everything(self):
        settings = self.desktop.window_named('Stayvant Settings')
        popover = not self.closed()
        if settings is not None:
            self.desktop.run(['xdotool', 'windowactivate', '--sync', str(settings)], check=False)
            self.desktop.key('alt+F4')
            wait_until(lambda: not self.desktop.window_named('Stayvant Settings'), 'Settings to close before the test')
        if popover and not self.closed():
            # An Activate closes an open popover, active or not.
            self.item.Activate(900, 120, dbus_interface=ITEM_IFACE)
            wait_until(self.closed, 'the popover to close before the test')
        if settings is not None or popover:
            self.focus_settled()

    @classmethod
    def own_item(cls):
        items = items_of(cls.desktop, cls.bus, cls.app.pid)
        return items[0] if items else None

    def prop(self, name):
        return self.item.Get(ITEM_IFACE, name, dbus_interface='org.freedesktop.DBus.Properties')

    def tooltip(self):
        return str(self.prop('ToolTip')[2])

    def popover_button(self):
        buttons = self.desktop.find_all(self.app.accessible(), 'push button', 'Quit')
        return buttons[0] if buttons else None

    def activate(self, x, y, pointer=None):
        target = tuple(pointer or (x, y))
        # A synchronous move to where the pointer already is waits for motion that never comes.
        if self.pointer() != target:
            self.desktop.run(['xdotool', 'mousemove', '--sync', *(str(v) for v in target)])
        self.item.Activate(x, y, dbus_interface=ITEM_IFACE)

    def pointer(self):
        place = dict(line.split('=', 1) for line in
                     self.desktop.run(['xdotool', 'getmouselocation', '--shell']).split() if '=' in line)
        return int(place['X']), int(place['Y'])

    def open_popover(self, x, y, pointer=None):
        self.activate(x, y, pointer)
        return wait_until(self.popover_button, 'the popover')

    def settled(self, accessible):
        '''Waits until the accessible's place holds still for a moment.'''
        places = [self.desktop.extents(accessible)]

        def still():
            time.sleep(0.2)
            places.append(self.desktop.extents(accessible))
            return places[-1] == places[-2]
        wait_until(still, 'the button to stay in place', 10)

    def closed(self):
        return self.popover_button() is None

    def test_1_icon_follows_the_keep_awake_state(self):
        sizes = sorted(int(pixmap[0]) for pixmap in self.prop('IconPixmap'))
        self.assertEqual(sizes, [16, 22, 24, 32, 48])
        self.assertEqual(str(self.prop('Title')), 'Stayvant')
        self.assertEqual(self.tooltip(), 'Sleep is allowed')
        before = [bytes(pixmap[2]) for pixmap in self.prop('IconPixmap')]

        payload = json.dumps({'session_id': 'tray', 'hook_event_name': 'UserPromptSubmit', 'cwd': '/tmp'})
        request = urllib.request.Request(f'http://127.0.0.1:{self.port}/vantorel/v1/claude/UserPromptSubmit',
                                         data=payload.encode(), headers={'Content-Type': 'application/json'})
        self.assertEqual(urllib.request.urlopen(request, timeout=10).status, 204)
        wait_until(lambda: re.search('awake', self.tooltip()), 'the awake tooltip', 3)
        self.assertNotEqual([bytes(pixmap[2]) for pixmap in self.prop('IconPixmap')], before)

    def test_2_activate_opens_the_popover_at_the_hosts_point(self):
        # The host's screen point wins over the pointer; one inside the host's widget gives the pointer.
        for (x, y), pointer in (((1000, 100), (300, 500)), ((200, 700), (900, 200)), ((10, 17), (1000, 100))):
            with self.subTest(activate=(x, y), pointer=pointer):
                self.close_everything()
                button = self.open_popover(x, y, pointer)
                picture = f'popover-{x}-{y}.png'
                if (x, y) == (10, 17):
                    x, y = pointer
                frame = wait_until(self.active_popover, 'the popover window, active')
                fx, fy, fw, fh = self.desktop.extents(frame)
                left, top, width, height = AVAILABLE
                self.assertTrue(left <= fx and fx + fw <= left + width and top <= fy and fy + fh <= top + height,
                                f'{(fx, fy, fw, fh)} inside the available area')
                self.assertLessEqual(abs(fx + fw // 2 - x), 2, 'centred on the point')
                if y < 400:
                    self.assertEqual(fy, y + 8, 'below the point')
                else:
                    self.assertEqual(fy + fh, y - 8, 'above the point')
                self.desktop.screenshot(os.path.join(screenshot_dir('menu'), picture))
                wait_until(self.popover_skips_taskbar, 'the popover to leave the taskbar')
                self.assertIsNotNone(button)
                self.desktop.key('Escape')
                wait_until(self.closed, 'Escape to close the popover')

    def popover_skips_taskbar(self):
        windows = self.desktop.run(['xdotool', 'search', '--onlyvisible', '--name', '^Stayvant$'], check=False).split()
        return windows and all('_NET_WM_STATE_SKIP_TASKBAR' in self.desktop.run(['xprop', '-id', w, '_NET_WM_STATE'])
                               for w in windows)

    def active_popover(self):
        for frame in self.desktop.find_all(self.app.accessible(), 'frame', 'Stayvant'):
            if frame.getState().contains(self.desktop.pyatspi.STATE_ACTIVE):
                return frame
        return None

    def test_3_second_activate_and_a_click_elsewhere_close_it(self):
        self.open_popover(900, 120)
        self.activate(900, 120)
        wait_until(self.closed, 'a second Activate to close the popover')

        other = self.desktop.launch([VIEW_HOST, 'CommandBlock', 'command=echo elsewhere'])
        copy = other.find('push button', 'Copy')
        # The window manager focuses a new window a moment after it maps; a popover opened before
        # that would lose its activation to it and close at once.
        wait_until(lambda: any(frame.getState().contains(self.desktop.pyatspi.STATE_ACTIVE)
                               for frame in other.find_all('frame')), 'the other window to be active')
        self.open_popover(1000, 600)
        self.desktop.click(copy)
        wait_until(self.closed, 'a click on another window to close the popover')
        # A click on the icon right after is one of its own, not the one that closed it.
        self.open_popover(900, 120)
        wait_until(self.active_popover, 'the popover window, active')
        self.desktop.key('Escape')
        wait_until(self.closed, 'Escape to close the popover')
        other.close()

    def test_3a_an_activate_right_after_escape_opens_it_for_good(self):
        # The closing of one popover must not close the next, opened a moment later, once it has
        # the focus (the window system tells of the closed one's focus going after the new one's).
        for opening in range(12):
            with self.subTest(opening=opening):
                self.item.Activate(900, 120, dbus_interface=ITEM_IFACE)
                wait_until(self.active_popover, 'the popover window, active')
                self.focus_settled()
                self.assertFalse(self.closed(), 'the popover stays open')
                self.desktop.key('Escape')
                wait_until(self.closed, 'Escape to close the popover')

    def test_4_the_icon_menu_is_exported(self):
        menu_path = str(self.prop('Menu'))
        menu = self.bus.get_object(self.item.bus_name, menu_path)
        _, layout = menu.GetLayout(0, -1, [], dbus_interface='com.canonical.dbusmenu')
        labels = []

        def visit(node):
            label = node[1].get('label')
            if label:
                labels.append(str(label).replace('&', ''))
            for child in node[2]:
                visit(child)
        visit(layout)
        self.assertIn('Settings…', labels)
        self.assertIn('Quit', labels)

        def item_id(node, label):
            if str(node[1].get('label', '')).replace('&', '') == label:
                return int(node[0])
            return next((found for child in node[2] if (found := item_id(child, label)) is not None), None)
        settings = item_id(layout, 'Settings…')
        menu.Event(settings, 'clicked', dbus.String('', variant_level=1), dbus.UInt32(0),
                   dbus_interface='com.canonical.dbusmenu')
        settings_window = wait_until(lambda: self.desktop.window_named('Stayvant Settings'), 'the menu\'s Settings… to open Settings')
        self.desktop.run(['xdotool', 'windowactivate', '--sync', str(settings_window)])
        self.desktop.key('alt+F4')
        wait_until(lambda: not self.desktop.window_named('Stayvant Settings'), 'Settings to close')
        self.focus_settled()

    def focus_settled(self):
        '''Waits until the window manager has moved the focus after a window closed, so that it
        does not take the focus from the next popover.'''
        seen = [self.desktop.run(['xdotool', 'getwindowfocus'], check=False)]

        def still():
            time.sleep(0.3)
            seen.append(self.desktop.run(['xdotool', 'getwindowfocus'], check=False))
            return seen[-1] == seen[-2]
        wait_until(still, 'the focus to settle', 10)


    def test_5_ctrl_comma_in_the_popover_opens_settings(self):
        self.open_popover(900, 120)
        wait_until(self.active_popover, 'the popover window, active')
        self.desktop.key('ctrl+comma')
        settings_window = wait_until(lambda: self.desktop.window_named('Stayvant Settings'), 'Ctrl+, to open Settings')
        wait_until(self.closed, 'the popover to close first')
        # Closed again, so that no window mapping late takes the focus from the next popover.
        self.desktop.run(['xdotool', 'windowactivate', '--sync', str(settings_window)])
        self.desktop.key('alt+F4')
        wait_until(lambda: not self.desktop.window_named('Stayvant Settings'), 'Settings to close')
        self.focus_settled()

    def test_6_add_icon_again_from_the_popover_with_the_host_gone(self):
        # The button installs the icon anew, which closes the popover from inside its own click.
        again = english('menu.moveNextToClock')
        self.open_popover(900, 120)
        wait_until(self.active_popover, 'the popover window, active')
        self.desktop.stop_tray_host()
        try:
            button = self.desktop.find(self.app.accessible(), 'push button', again)
            # The notice grows the popover, which is placed anew: click where the button settles.
            self.settled(button)
            self.desktop.screenshot(os.path.join(screenshot_dir('menu'), 'popover-no-tray.png'),
                                    self.active_popover())
            self.desktop.click(button)
            # Without a tray the minimized Status window, with its own Quit, stands in the taskbar:
            # the popover is gone once nothing of the application is on screen.
            wait_until(lambda: not self.desktop.run(['xdotool', 'search', '--onlyvisible', '--pid', str(self.app.pid)],
                                                    check=False).split(), 'the popover to close')
            self.app.check_running()
        finally:
            self.desktop.start_tray_host()
        type(self).item = wait_until(self.own_item, 'the icon to register with the host again', 30)
        # The icon's visibility is checked again a moment after the host comes back.
        self.open_popover(900, 120)
        wait_until(lambda: not self.desktop.find_all(self.app.accessible(), 'push button', again),
                   'no notice with the icon in the tray', 5)
        self.desktop.key('Escape')
        wait_until(self.closed, 'Escape to close the popover')
        self.assertEqual(self.app.stop(), 0, self.app.log())


if __name__ == '__main__':
    unittest.main(verbosity=2)
