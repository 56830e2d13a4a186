'''The icon's menu on real tray hosts of an X11 desktop, LXQt's panel and Xfce's: a right click on the
icon maps the host's menu, "1 hour" chosen from it keeps the computer awake (the portal's inhibitor
is taken) and Quit quits the application. What the host asked of the menu is read from the bus.'''

import os
import unittest

from desktop import Desktop, application_program, screenshot_dir, wait_until
from tray_items import items_of, session_bus
from tray_menus import MenuConversation, PORTAL, english_labels, inhibitions

STAYVANT = application_program()
# The keys that reach an item of the menu once it has mapped, on each host: the hosts' own menus
# (Qt's, GTK's) highlight nothing at first, skip what is disabled and hidden, and open a submenu
# with its first item highlighted.
KEYS = {
    'lxqt-panel': {'1 hour': ['Down', 'Right', 'Down', 'Return'], 'Quit': ['Up', 'Return']},
    'xfce4-panel': {'1 hour': ['Down', 'Right', 'Down', 'Return'], 'Quit': ['Up', 'Return']},
}


class TrayHostsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not os.path.exists(STAYVANT):
            raise AssertionError(f'missing: {STAYVANT}')
        cls.desktop = Desktop(tray_host=False).__enter__()
        try:
            cls.desktop._spawn(['/usr/bin/python3', '-m', 'dbusmock', '--template', PORTAL], 'portal')
            wait_until(lambda: cls.desktop.has_name('org.freedesktop.portal.Desktop'), 'the portal stand-in')
            cls.bus = session_bus(cls.desktop)
            cls.conversation = MenuConversation(cls.desktop)
        except BaseException:
            cls.desktop.__exit__(None, None, None)
            raise

    @classmethod
    def tearDownClass(cls):
        cls.desktop.__exit__(None, None, None)

    def test_lxqt_panel(self):
        self.check_the_menu_on('lxqt-panel')

    def test_xfce4_panel(self):
        self.check_the_menu_on('xfce4-panel')

    def check_the_menu_on(self, panel):
        desktop = self.desktop
        desktop.stop_tray_host()
        desktop.start_tray_host(panel)
        # At login: no window opens.
        app = desktop.launch([STAYVANT, '--launched-at-login'])
        [item] = wait_until(lambda: app.check_running() and items_of(desktop, self.bus, app.pid),
                            "the application's tray item", 60)
        [icon] = wait_until(lambda: app.check_running() and desktop.tray_icons(), f'the icon on {panel}')
        labels = english_labels(self.bus, item)

        self.conversation.clear()
        self.open_menu(panel, icon, 'menu.png')
        desktop.key(*KEYS[panel]['1 hour'])
        wait_until(lambda: app.check_running() and inhibitions(self.bus), f'"1 hour" from the menu on {panel} to hold')
        self.assertEqual(self.conversation.clicked(), [labels['1 hour']],
                         f'the item {panel} clicked: {self.conversation.log()}')
        self.assertNotIn('LayoutUpdated', self.conversation.signals(), 'the menu kept its items')
        wait_until(lambda: not self.menu_windows(), f'the menu of {panel} to close')

        self.open_menu(panel, icon, 'menu-holding.png')
        desktop.key(*KEYS[panel]['Quit'])
        self.assertEqual(app.wait(), 0, app.log())
        self.assertEqual(self.conversation.clicked()[-1], labels['Quit'])

    def open_menu(self, panel, icon, picture):
        '''Right-clicks the icon; returns the menu's window once it has mapped.'''
        desktop = self.desktop
        self.before = desktop.top_windows()
        x, y, width, height = icon
        desktop.run(['xdotool', 'mousemove', '--sync', str(x + width // 2), str(y + height // 2)])
        desktop.run(['xdotool', 'click', '3'])
        [menu] = wait_until(self.menu_windows, f'the menu of {panel} to map ({self.conversation.log()})', 10)
        desktop.screenshot(os.path.join(screenshot_dir('menu', 'hosts'), f'{panel}-{picture}'))
        # The pointer leaves the menu, so that only the keys choose in it.
        desktop.run(['xdotool', 'mousemove', '--sync', '0', str(desktop.screen[1] - 1)])
        return menu

    def menu_windows(self):
        return self.desktop.popups(self.before)


if __name__ == '__main__':
    unittest.main(verbosity=2)
