'''The settings window's content on a real display, hosted on its own against the application's
real model (the listener on a port of the test's, the real sleep inhibitor over a private system
bus).'''

import os
import unittest

from desktop import Desktop, screenshot_dir, wait_until
from settings_flows import SettingsUser, SystemServices, free_port, qml_warnings

VIEW_HOST = os.path.join(os.environ.get('STAYVANT_BINARY_DIR', ''), 'tests', 'support', 'ViewHost')


class SettingsViewTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # One desktop per process: the accessibility library keeps its first bus.
        cls.desktop = Desktop(tray_host=False).__enter__()
        cls.shots = screenshot_dir('desktop', 'settings-view')

    @classmethod
    def tearDownClass(cls):
        cls.desktop.stop()

    def setUp(self):
        self.assertTrue(os.access(VIEW_HOST, os.X_OK), f'not built: {VIEW_HOST}')

    def test_general(self):
        app = self.desktop.launch([VIEW_HOST, '--app-model', 'SettingsView', '--tab=general'])
        app.wait_for_output('shown SettingsView')
        app.activate()
        SettingsUser(self, self.desktop, app, self.shots).general(VIEW_HOST)
        self.assertEqual(app.close(), 0, app.log())
        self.assertEqual(qml_warnings(app), [])

    def test_verification(self):
        services = SystemServices(self.desktop)
        port = free_port()
        app = self.desktop.launch([VIEW_HOST, f'--app={port}', 'SettingsView', '--tab=verification'],
                                  env=services.environment())
        app.wait_for_output('shown SettingsView')
        wait_until(lambda: port in app.listening_ports(), f'the listener on {port}')
        app.activate()
        SettingsUser(self, self.desktop, app, self.shots).verification(services, port)
        self.assertEqual(app.close(), 0, app.log())
        self.assertEqual(qml_warnings(app), [])


if __name__ == '__main__':
    unittest.main(verbosity=2)
