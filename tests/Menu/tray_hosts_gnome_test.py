'''The icon's menu on GNOME Shell's top bar, the AppIndicator extension's (see tray_menus). The shell's
menu and its items are found by their labels through AT-SPI; a submenu opens inside the menu.'''

import os
import unittest

from desktop import screenshot_dir, wait_until
from gnome_desktop import GnomeDesktop
from tray_menus import TrayHostMenuTest


class GnomeTrayHostTest(TrayHostMenuTest):
    @classmethod
    def make_desktop(cls):
        return GnomeDesktop()

    def test_gnome_shell(self):
        self.check_the_menu('gnome-shell')

    def choose(self, app, path, picture):
        desktop = self.desktop
        shell = desktop.shell()
        # Named by the item's title.
        desktop.click(desktop.find(shell, 'menu', 'Stayvant', timeout=60), 'right')
        wait_until(self.menu_shown, f'the menu to open ({self.conversation.log()})')
        desktop.screenshot(os.path.join(screenshot_dir('menu', 'hosts'), picture))
        for label in path:
            desktop.click(desktop.find(shell, 'label', label))

    def menu_shown(self):
        return self.desktop.find_all(self.desktop.shell(), 'label', 'Settings…')


if __name__ == '__main__':
    unittest.main(verbosity=2)
