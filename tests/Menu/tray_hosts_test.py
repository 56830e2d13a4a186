'''The icon's menu on real tray hosts of an X11 desktop, LXQt's panel and Xfce's (see tray_menus).'''

import os
import unittest

from desktop import Desktop, screenshot_dir, wait_until
from tray_menus import TrayHostMenuTest

# The keys that choose an item of the menu once it has mapped, on both hosts: their menus (Qt's,
# GTK's) highlight nothing at first, skip what is disabled or hidden, open a submenu with its first
# item highlighted, and go from nothing up to the last item. A submenu maps only once the host has
# heard back from AboutToShow: keys pressed before then still move in the menu.
KEYS = {'Keep Awake': ['Down', 'Right'], '1 hour': ['Down', 'Return'], 'Quit': ['Up', 'Return']}


class TrayHostsTest(TrayHostMenuTest):
    @classmethod
    def make_desktop(cls):
        return Desktop(tray_host=False)

    def test_lxqt_panel(self):
        self.on('lxqt-panel')

    def test_xfce4_panel(self):
        self.on('xfce4-panel')

    def on(self, panel):
        self.desktop.stop_tray_host()
        self.desktop.start_tray_host(panel)
        self.panel = panel
        self.check_the_menu(panel)

    def choose(self, app, path, picture):
        desktop = self.desktop
        [icon] = wait_until(lambda: app.check_running() and desktop.tray_icons(), f'the icon on {self.panel}')
        self.before = desktop.top_windows()
        x, y, width, height = icon
        desktop.run(['xdotool', 'mousemove', '--sync', str(x + width // 2), str(y + height // 2)])
        desktop.run(['xdotool', 'click', '3'])
        self.wait_for_host(self.menu_shown, f'the menu of {self.panel} to map', 10)
        desktop.screenshot(os.path.join(screenshot_dir('menu', 'hosts'), picture))
        # Once the picture holds still: a menu the host drops goes within a tenth of a second.
        if not self.menu_shown():
            self.fail(f'the menu of {self.panel} closed by itself ({self.conversation.log()})')
        # The pointer leaves the menu, so that only the keys choose in it.
        desktop.run(['xdotool', 'mousemove', '--sync', '0', str(desktop.screen[1] - 1)])
        for depth, label in enumerate(path, 1):
            desktop.key(*KEYS[label])
            if label != path[-1]:
                wait_until(lambda shown=depth: len(self.menu_shown()) > shown, f'the submenu of {label} to map')

    def menu_shown(self):
        return self.desktop.popups(self.before)


if __name__ == '__main__':
    unittest.main(verbosity=2)
