'''The settings window of the application itself, opened as a new user opens it: from the welcome
window's "Try It" to the Verification tab, then the General tab.'''

import os
import unittest

from desktop import Desktop, application_program, screenshot_dir, wait_until
from settings_flows import SettingsUser, SystemServices, english, own_program, qml_warnings

STAYVANT = application_program()


class SettingsAppTest(unittest.TestCase):
    def test_from_the_welcome_window_to_verification_and_general(self):
        self.assertTrue(os.access(STAYVANT, os.X_OK), f'not built: {STAYVANT}')
        desktop = Desktop(tray_host=True).__enter__()
        self.addCleanup(desktop.stop)
        program = own_program(desktop, STAYVANT, 'Stayvant-settings')
        services = SystemServices(desktop)
        app = desktop.launch([program], env=services.environment())
        ports = wait_until(lambda: app.check_running() and app.listening_ports(), 'the application to listen', 60)
        user = SettingsUser(self, desktop, app, screenshot_dir('desktop', 'settings-app'))

        desktop.click(user.control(english('welcome.tryIt')))
        verification = wait_until(
            lambda: next((a for a in app.find_all('page tab', english('settings.tab.verification'))
                          if a.getState().contains(desktop.pyatspi.STATE_CHECKED)), None),
            'the settings window on the Verification tab')
        self.assertTrue(verification)
        self.assertEqual(len(ports), 1, ports)
        user.verification(services, next(iter(ports)))

        desktop.click(user.control(english('settings.tab.general')))
        user.general(program)
        self.assertEqual(app.stop(), 0, app.log())
        self.assertEqual(qml_warnings(app), [])


if __name__ == '__main__':
    unittest.main(verbosity=2)
