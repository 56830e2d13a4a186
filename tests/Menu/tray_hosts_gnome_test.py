'''The icon's menu on GNOME Shell's top bar (the AppIndicator extension): a right click on the icon
opens the shell's menu of it, "1 hour" chosen from it keeps the computer awake (the portal's
inhibitor is taken) and Quit quits the application. What the extension asked of the menu is read
from the bus.'''

import os
import unittest

from desktop import application_program, screenshot_dir, wait_until
from gnome_desktop import GnomeDesktop
from tray_items import items_of, session_bus
from tray_menus import MenuConversation, PORTAL, english_labels, inhibitions

STAYVANT = application_program()


class GnomeTrayHostTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not os.path.exists(STAYVANT):
            raise AssertionError(f'missing: {STAYVANT}')
        cls.desktop = GnomeDesktop().__enter__()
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

    def test_gnome_shell(self):
        desktop = self.desktop
        app = desktop.launch([STAYVANT, '--launched-at-login'])
        [item] = wait_until(lambda: app.check_running() and items_of(desktop, self.bus, app.pid),
                            "the application's tray item", 60)
        shell = desktop.shell()
        icon = desktop.find(shell, 'menu', 'Stayvant')
        labels = english_labels(self.bus, item)

        self.conversation.clear()
        self.open_menu(icon, 'menu.png')
        desktop.click(desktop.find(shell, 'label', 'Keep Awake', timeout=10))
        desktop.click(desktop.find(shell, 'label', '1 hour', timeout=10))
        wait_until(lambda: app.check_running() and inhibitions(self.bus), '"1 hour" from the menu to hold')
        self.assertEqual(self.conversation.clicked(), [labels['1 hour']],
                         f'the item the shell clicked: {self.conversation.log()}')
        self.assertNotIn('LayoutUpdated', self.conversation.signals(), 'the menu kept its items')
        wait_until(lambda: not desktop.find_all(shell, 'label', '1 hour'), 'the menu to close')

        self.open_menu(icon, 'menu-holding.png')
        desktop.click(desktop.find(shell, 'label', 'Quit', timeout=10))
        self.assertEqual(app.wait(), 0, app.log())
        self.assertEqual(self.conversation.clicked()[-1], labels['Quit'])

    def open_menu(self, icon, picture):
        self.desktop.click(icon, 'right')
        wait_until(lambda: self.desktop.find_all(self.desktop.shell(), 'label', 'Settings…'),
                   f'the menu to open ({self.conversation.log()})', 10)
        self.desktop.screenshot(os.path.join(screenshot_dir('menu', 'hosts'), f'gnome-shell-{picture}'))


if __name__ == '__main__':
    unittest.main(verbosity=2)
