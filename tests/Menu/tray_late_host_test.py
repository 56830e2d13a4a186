'''The application started before the tray host: its icon registers once the host appears, and
again after the host restarts.'''

import os
import time
import unittest

from desktop import Desktop, application_program, wait_until
from tray_items import items_of, session_bus

STAYVANT = application_program()


class LateTrayHostTest(unittest.TestCase):
    def test_icon_registers_with_a_host_that_comes_later(self):
        self.assertTrue(os.access(STAYVANT, os.X_OK), f'not built: {STAYVANT}')
        with Desktop(tray_host=False) as desktop:
            bus = session_bus(desktop)
            app = desktop.launch([STAYVANT])
            wait_until(lambda: app.check_running() and app.listening_ports(), 'the application to listen', 60)

            def own_items():
                return items_of(desktop, bus, app.pid)

            # The host appears three seconds after the start, as a panel that starts late at login.
            time.sleep(3.0)
            app.check_running()
            desktop.start_tray_host()
            wait_until(own_items, 'the icon to register with the late host', 30)

            desktop.stop_tray_host()
            desktop.start_tray_host()
            wait_until(own_items, 'the icon to register again with the restarted host', 30)
            self.assertEqual(app.stop(), 0, app.log())


if __name__ == '__main__':
    unittest.main(verbosity=2)
