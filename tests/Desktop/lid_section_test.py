'''The lid-closed section on a real display: the real warning comes first; Escape keeps the mode
off, Enter turns it on.'''

import os
import unittest

from desktop import Desktop, screenshot_dir, wait_until

HOST = os.path.join(os.environ.get('STAYVANT_BINARY_DIR', ''), 'tests', 'DirectFeatures', 'LidSectionHost')
TOGGLE = 'Keep working with the lid closed'
WAITING = 'Ready. Takes effect while an agent works.'


def switch(app):
    '''The switch itself, not its title beside it.'''
    return wait_until(lambda: next((a for a in app.find_all(None, TOGGLE) if a.getRoleName() != 'label'), None),
                      'the switch')


class LidSectionTest(unittest.TestCase):
    def test_the_warning_decides(self):
        self.assertTrue(os.access(HOST, os.X_OK), f'not built: {HOST}')
        shots = screenshot_dir('desktop')
        with Desktop(tray_host=False) as desktop:
            app = desktop.launch([HOST])
            app.wait_for_output('shown LidClosedSection')
            app.activate()
            desktop.click(switch(app))
            app.find('push button', 'Turn On')
            desktop.screenshot(os.path.join(shots, 'lid-warning.png'))
            self.assertIsNotNone(app.find(None, 'Cancel'))
            desktop.key('Escape')
            wait_until(lambda: not app.find_all('push button', 'Turn On'), 'the warning to close')
            self.assertNotIn('enabled', app.log())
            self.assertFalse(app.find_all(None, WAITING))

            desktop.click(switch(app))
            app.find('push button', 'Turn On')
            desktop.key('Return')  # the default button
            app.wait_for_output('enabled')
            app.find(None, WAITING)
            desktop.screenshot(os.path.join(shots, 'lid-section-on.png'), app.find('frame'))
            self.assertEqual(app.close(), 0, app.log())


if __name__ == '__main__':
    unittest.main(verbosity=2)
