'''The private Wayland desktop: sway and waybar up, screenshots, the pointer and the keys reaching
native and XWayland windows through the compositor, the application's icon in waybar's tray both
ways, and nothing left running afterwards.'''

import os
import struct
import unittest

from desktop import screenshot_dir, wait_until
from wayland_desktop import BAR_COLOUR, BAR_HEIGHT, TRAY_ICON_SIZE, WaylandDesktop

STAYVANT = os.path.join(os.environ.get('STAYVANT_BINARY_DIR', ''), 'Stayvant', 'Stayvant')
PROBE = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'input_probe.qml')
QML = '/usr/lib/qt6/bin/qml'
# Qt's platform: native Wayland, and X through XWayland; sway's name for the window's shell.
PLATFORMS = {'wayland': 'xdg_shell', 'xcb': 'xwayland'}


class WaylandDesktopTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.desktop = WaylandDesktop().__enter__()
        cls.pictures = screenshot_dir('wayland-desktop')

    @classmethod
    def tearDownClass(cls):
        started = cls.desktop.processes()
        cls.desktop.stop()
        left = [pid for pid in started if os.path.exists(f'/proc/{pid}') and _state(pid) != 'Z']
        if not started or left:
            raise AssertionError(f'desktop processes {started}, still running after teardown: {left}')

    def test_sway_shows_waybar_across_its_output_and_grim_takes_the_screen(self):
        [output] = self.desktop.outputs()
        self.assertEqual((output['rect']['width'], output['rect']['height']), self.desktop.screen)
        self.assertTrue(self.desktop.has_name('org.kde.StatusNotifierWatcher'))
        self.assertEqual(self.desktop.tray_icons(), [])
        bar = self.desktop.pixels(0, 0, self.desktop.screen[0], BAR_HEIGHT + 1)
        self.assertEqual({bar.colour(x, y) for x in (0, bar.width - 1) for y in (0, BAR_HEIGHT - 1)}, {BAR_COLOUR})
        self.assertNotEqual(bar.colour(0, BAR_HEIGHT), BAR_COLOUR)
        path = self.desktop.screenshot(os.path.join(self.pictures, 'empty.png'))
        with open(path, 'rb') as picture:
            header = picture.read(24)
        self.assertEqual(header[:8], b'\x89PNG\r\n\x1a\n')
        self.assertEqual(struct.unpack('>II', header[16:24]), self.desktop.screen)

    def test_the_pointer_and_the_keys_reach_a_window_natively_and_through_XWayland(self):
        self.assertTrue(os.access(QML, os.X_OK), f'missing: {QML} (qml-qt6; run scripts/install-deps.sh)')
        for platform, shell in PLATFORMS.items():
            with self.subTest(platform=platform):
                probe = self.desktop.launch([QML, PROBE], name=f'probe-{platform}', platform=platform)
                [window] = probe.windows()
                self.assertEqual(window['shell'], shell)
                x, y, width, height = window['rect']
                # Window-local places: the pointer lands where it was sent, whatever the window's place.
                for local in ((50, 60), (width // 4, height - 20)):
                    self.desktop.click_at(x + local[0], y + local[1])
                    probe.wait_for_output('clicked at %d %d\n' % local)
                # Found as a screen reader finds it, clicked where it is on the screen.
                probe.click(probe.find('text'))
                for keys, text in ((lambda: self.desktop.type('Grüße, Wayland'), 'Grüße, Wayland'),
                                   (lambda: self.desktop.key('ctrl+a', 'BackSpace'), ''),
                                   (lambda: self.desktop.type('x'), 'x')):
                    keys()
                    wait_until(lambda: _field(probe) == text, f'{text!r} in the field of the probe', 10)
                self.desktop.screenshot(os.path.join(self.pictures, f'probe-{platform}.png'))
                self.assertEqual(probe.close(), 0, probe.log())

    def test_the_applications_icon_shows_in_waybars_tray_natively_and_through_XWayland(self):
        self.assertTrue(os.access(STAYVANT, os.X_OK), f'not built: {STAYVANT}')
        program = self.desktop.place_program(STAYVANT)
        for platform in PLATFORMS:
            with self.subTest(platform=platform):
                app = self.desktop.launch([program], name=f'Stayvant-{platform}', platform=platform)
                [icon] = wait_until(lambda: app.check_running() and self.desktop.tray_icons(),
                                    "the application's icon in waybar", 60)
                self.assertEqual(len(self.desktop.tray_items()), 1)
                x, y, width, height = icon
                self.assertGreater(x, self.desktop.screen[0] // 2, 'the tray is at the bar\'s right end')
                self.assertLessEqual(max(width, height), TRAY_ICON_SIZE)
                self.assertGreaterEqual(min(width, height), TRAY_ICON_SIZE // 2)
                self.desktop.screenshot(os.path.join(self.pictures, f'tray-{platform}.png'),
                                        region=(self.desktop.screen[0] - 200, 0, 200, BAR_HEIGHT))
                self.assertEqual(app.stop(), 0, app.log())
                wait_until(lambda: not self.desktop.tray_icons(), 'the icon to leave the tray')


def _field(probe):
    '''The text the probe's field last reported.'''
    lines = [line for line in probe.log().splitlines() if line.startswith('qml: text: ')]
    return lines[-1][len('qml: text: '):] if lines else None


def _state(pid):
    try:
        with open(f'/proc/{pid}/stat') as stat:
            return stat.read().rsplit(')', 1)[1].split()[0]
    except OSError:
        return 'gone'


if __name__ == '__main__':
    unittest.main(verbosity=2)
