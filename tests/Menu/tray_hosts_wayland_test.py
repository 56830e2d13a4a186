'''The icon's menu on waybar's tray, on sway: a right click on the icon shows waybar's menu, "1 hour"
chosen from it keeps the computer awake (the portal's inhibitor is taken) and Quit quits the
application. What waybar asked of the menu is read from the bus.'''

import os
import unittest

from desktop import application_program, screenshot_dir, wait_until
from tray_items import items_of, session_bus
from tray_menus import MenuConversation, PORTAL, english_labels, inhibitions
from wayland_desktop import BAR_HEIGHT, WaylandDesktop

STAYVANT = application_program()
# waybar's menu is GTK's, on a popup of the bar's layer surface, which sway gives no keyboard: it is
# read from the screen and clicked. Its items are rows of dark text on white; a disabled item's text
# is grey.
MENU_COLOUR = (255, 255, 255)
TEXT_LIGHTEST = 100
# The part of the screen where the menu and its submenu show: below the icon, at the right edge.
MENU_AREA = (640, 0, 640, 400)


class WaylandTrayHostTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not os.path.exists(STAYVANT):
            raise AssertionError(f'missing: {STAYVANT}')
        cls.desktop = WaylandDesktop().__enter__()
        try:
            cls.desktop._spawn(['/usr/bin/python3', '-m', 'dbusmock', '--template', PORTAL], 'portal')
            wait_until(lambda: cls.desktop.has_name('org.freedesktop.portal.Desktop'), 'the portal stand-in')
            cls.bus = session_bus(cls.desktop)
            cls.conversation = MenuConversation(cls.desktop)
            cls.program = cls.desktop.place_program(STAYVANT)
        except BaseException:
            cls.desktop.__exit__(None, None, None)
            raise

    @classmethod
    def tearDownClass(cls):
        cls.desktop.__exit__(None, None, None)

    def test_waybar(self):
        desktop = self.desktop
        app = desktop.launch([self.program, '--launched-at-login'])
        [item] = wait_until(lambda: app.check_running() and items_of(desktop, self.bus, app.pid),
                            "the application's tray item", 60)
        [icon] = wait_until(lambda: app.check_running() and desktop.tray_icons(), "the icon in waybar's tray", 60)
        labels = english_labels(self.bus, item)

        self.conversation.clear()
        menu = self.open_menu(icon, 'menu.png')
        keep_awake, _settings, _quit = self.rows(menu)
        self.choose(keep_awake)
        submenu = wait_until(lambda: self.menu(outside=menu), 'the submenu of Keep Awake')
        self.choose(self.rows(submenu)[1])
        wait_until(lambda: app.check_running() and inhibitions(self.bus), '"1 hour" from the menu to hold')
        self.assertEqual(self.conversation.clicked(), [labels['1 hour']],
                         f'the item waybar clicked: {self.conversation.log()}')
        self.assertNotIn('LayoutUpdated', self.conversation.signals(), 'the menu kept its items')
        wait_until(lambda: not self.menu(), 'the menu to close')

        menu = self.open_menu(icon, 'menu-holding.png')
        self.choose(self.rows(menu)[-1])
        self.assertEqual(app.wait(), 0, app.log())
        self.assertEqual(self.conversation.clicked()[-1], labels['Quit'])

    def open_menu(self, icon, picture):
        x, y, width, height = icon
        self.desktop.click_at(x + width // 2, y + height // 2, 'right')
        # The pointer leaves it, so that no item is highlighted when it is read.
        self.desktop.pointer.move(0, self.desktop.screen[1] - 1)
        wait_until(self.menu, f'the menu to show ({self.conversation.log()})', 10)
        # Once it has stopped changing.
        self.desktop.screenshot(os.path.join(screenshot_dir('menu', 'hosts'), f'waybar-{picture}'))
        return self.menu()

    def choose(self, point):
        '''Clicks an item; the pointer then leaves, since the screen's pictures show it.'''
        self.desktop.click_at(*point)
        self.desktop.pointer.move(0, self.desktop.screen[1] - 1)

    def menu(self, outside=None):
        '''The rectangle (left, top, right, bottom) on the screen that a menu covers in its colour, left
        of the one outside, if given; None while none shows.'''
        left, top, width, height = MENU_AREA
        picture = self.desktop.pixels(left, top, width, height)
        limit = outside[0] - left if outside else width
        points = [(x, y) for x in range(0, limit) for y in range(height) if picture.colour(x, y) == MENU_COLOUR]
        if not points:
            return None
        xs, ys = [x for x, _ in points], [y for _, y in points]
        return (left + min(xs), top + min(ys), left + max(xs) + 1, top + max(ys) + 1)

    def rows(self, menu):
        '''Screen points in the middle of the menu's enabled items, top to bottom: bands of rows in
        which some pixel is text.'''
        left, top, right, bottom = menu
        picture = self.desktop.pixels(left, top, right - left, bottom - top)
        texty = [any(max(picture.colour(x, y)) < TEXT_LIGHTEST for x in range(picture.width))
                 for y in range(picture.height)] + [False]
        found, start = [], None
        for y, text in enumerate(texty):
            if text and start is None:
                start = y
            elif not text and start is not None:
                found.append(((left + right) // 2, top + (start + y) // 2))
                start = None
        return found


if __name__ == '__main__':
    unittest.main(verbosity=2)
