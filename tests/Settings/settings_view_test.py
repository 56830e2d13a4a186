'''The settings window's content on a real display, hosted on its own against the application's
real model (the listener on a port of the test's, the real sleep inhibitor over a private system
bus).'''

import os
import unittest

from desktop import DesktopTestCase, screenshot_dir, wait_until
from settings_flows import SettingsUser, SystemServices, free_port, qml_warnings

VIEW_HOST = os.path.join(os.environ.get('STAYVANT_BINARY_DIR', ''), 'tests', 'support', 'ViewHost')


class SettingsViewTest(DesktopTestCase):
    needs = (VIEW_HOST,)
    tray_host = False

    @classmethod
    def set_up_desktop(cls):
        cls.shots = screenshot_dir('desktop', 'settings-view')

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
