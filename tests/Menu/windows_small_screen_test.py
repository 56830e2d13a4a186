'''The real application on a screen too short for its window: the window stays inside the available
area and its content scrolls.'''

import os
import unittest

from desktop import Desktop, application_program, screenshot_dir, wait_until

STAYVANT = application_program()
WELCOME = 'Welcome to Stayvant'


class SmallScreenTest(unittest.TestCase):
    def test_welcome_window_is_capped_and_scrolls(self):
        self.assertTrue(os.access(STAYVANT, os.X_OK), f'not built: {STAYVANT}')
        with Desktop(tray_host=True, screen=(1024, 330)) as desktop:
            app = desktop.launch([STAYVANT])
            wait_until(lambda: app.check_running() and app.listening_ports(), 'the application to listen', 60)
            frame = app.find('frame', WELCOME)
            x, y, width, height = desktop.extents(frame)
            desktop.screenshot(os.path.join(screenshot_dir('windows'), 'welcome-small-screen.png'), frame)
            self.assertLessEqual(y + height, 330 - 40, 'inside the available area')
            self.assertIsNotNone(app.find('scroll bar'), 'the content scrolls')
            app.stop()


if __name__ == '__main__':
    unittest.main(verbosity=2)
