'''The private desktop the window tests run on: the panel margins, the tray host switch, the
application itself on the display, and nothing left running afterwards.'''

import os
import unittest

from desktop import Desktop, application_program, wait_until

STAYVANT = application_program()


class DesktopHarnessTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.desktop = Desktop(tray_host=True).__enter__()

    @classmethod
    def tearDownClass(cls):
        started = cls.desktop.processes()
        cls.desktop.stop()
        left = [pid for pid in started if os.path.exists(f'/proc/{pid}') and _state(pid) != 'Z']
        if not started or left:
            raise AssertionError(f'desktop processes {started}, still running after teardown: {left}')

    def test_the_work_area_leaves_the_panel_margins(self):
        area = self.desktop.run(['xprop', '-root', '_NET_WORKAREA']).split('=')[1]
        self.assertEqual([int(v) for v in area.split(',')[:4]], [0, 30, 1280, 730])

    def test_the_tray_host_can_be_taken_away_and_brought_back(self):
        watcher = 'org.kde.StatusNotifierWatcher'
        self.assertTrue(self.desktop.has_name(watcher))
        self.desktop.stop_tray_host()
        self.assertFalse(self.desktop.has_name(watcher))
        self.desktop.start_tray_host()
        self.assertTrue(self.desktop.has_name(watcher))
        self.assertEqual(self.desktop.tray_items(), [])

    def test_the_application_starts_on_the_display_and_ends_cleanly_on_SIGTERM(self):
        self.assertTrue(os.access(STAYVANT, os.X_OK), f'not built: {STAYVANT}')
        app = self.desktop.launch([STAYVANT])
        # Started once it listens for the agents.
        wait_until(lambda: app.check_running() and app.listening_ports(), 'the application to listen', 60)
        self.assertEqual(app.stop(), 0, app.log())


def _state(pid):
    try:
        with open(f'/proc/{pid}/stat') as stat:
            return stat.read().rsplit(')', 1)[1].split()[0]
    except OSError:
        return 'gone'


if __name__ == '__main__':
    unittest.main(verbosity=2)
