'''The icon's menu on GNOME Shell's top bar, the AppIndicator extension's (see tray_menus). The shell's
menu and its items are found by their labels through AT-SPI; a submenu opens inside the menu.'''

import os
import unittest

from desktop import screenshot_dir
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
        # The extension shows the icon first and builds its menu once it has read the application's
        # layout; until then a right click opens nothing (an empty menu does not open). The built
        # menu's items are in the shell's tree, not showing, as a screen reader finds them.
        self.wait_for_host(lambda: app.check_running() and self.menu_items(showing=False),
                           "the shell to build the icon's menu", 60)
        # The icon with that menu, named by the item's title: one the extension gave up on before
        # its menu was built has gone, and the application's item was shown anew.
        icon = desktop.find(shell, 'menu', 'Stayvant', timeout=60)
        desktop.click(icon, 'right')
        self.wait_for_host(self.menu_shown, 'the menu to open')
        desktop.screenshot(os.path.join(screenshot_dir('menu', 'hosts'), picture))
        for label in path:
            desktop.click(desktop.find(shell, 'label', label))

    def menu_items(self, showing):
        '''The label of the icon's menu item "Settings…" (no other menu of the shell has one).'''
        return self.desktop.find_all(self.desktop.shell(), 'label', 'Settings…', showing)

    def menu_shown(self):
        return self.menu_items(showing=True)


if __name__ == '__main__':
    unittest.main(verbosity=2)
