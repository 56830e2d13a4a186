'''The icon's menu on waybar's tray, on sway (see tray_menus).'''

import os
import unittest

from desktop import screenshot_dir, wait_until
from tray_menus import STAYVANT, TrayHostMenuTest
from wayland_desktop import WaylandDesktop

# waybar's menu is GTK's, on a popup of the bar's layer surface, which sway gives no keyboard: it is
# read from the screen and clicked. Its items are rows of dark text on white; a disabled item's text
# is grey.
MENU_COLOUR = (255, 255, 255)
TEXT_LIGHTEST = 100
# The part of the screen where the menu and its submenu show: below the icon, at the right edge.
MENU_AREA = (640, 0, 640, 400)
# The rows of enabled items of the menu and of its submenu (the durations).
ROWS = {'Keep Awake': 0, '1 hour': 1, 'Quit': -1}


class WaylandTrayHostTest(TrayHostMenuTest):
    @classmethod
    def make_desktop(cls):
        return WaylandDesktop()

    def test_waybar(self):
        self.check_the_menu('waybar', self.desktop.place_program(STAYVANT))

    def choose(self, app, path, picture):
        [icon] = wait_until(lambda: app.check_running() and self.desktop.tray_icons(), "the icon in waybar's tray", 60)
        menu = self.open_menu(icon, picture)
        for label in path:
            row = self.rows(menu)[ROWS[label]]
            if label == path[-1]:
                self.click_row(row)
            else:
                # As a person opens a submenu: the pointer rests on its item.
                self.desktop.pointer.move(*row)
                outside = menu
                wait_until(lambda: self.menu(outside=outside), f'the submenu of {label}')
                # Read once it holds still: it may be placed anew after it first shows.
                self.desktop.screenshot(os.path.join(screenshot_dir('menu', 'hosts'), 'submenu-' + picture))
                menu = self.menu(outside=outside)

    def menu_shown(self):
        return self.menu()

    def open_menu(self, icon, picture):
        x, y, width, height = icon
        self.desktop.click_at(x + width // 2, y + height // 2, 'right')
        # The pointer leaves it, so that no item is highlighted when it is read.
        self.desktop.pointer.move(0, self.desktop.screen[1] - 1)
        self.wait_for_host(self.menu, 'the menu to show', 10)
        # Once it has stopped changing.
        self.desktop.screenshot(os.path.join(screenshot_dir('menu', 'hosts'), picture))
        return self.menu()

    def click_row(self, point):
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
