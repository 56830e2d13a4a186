'''The view module on a real display: a shown run loads it with Qt Quick; a module that cannot be
loaded leaves the program running headless, saying so in one line.'''

import os
import unittest

from desktop import VIEW_MODULE, DesktopTestCase, application_program, place_program, wait_until

BUILT = application_program()


def mapped(pid):
    with open(f'/proc/{pid}/maps') as maps:
        return maps.read()


class ViewModuleTest(DesktopTestCase):
    def place(self, name, module=None):
        '''The program under a name of its own (copies of one name stand aside for each other), with
        the built module beside it, or these bytes in its place.'''
        folder = self.desktop.path(name)
        os.makedirs(folder)
        program = place_program(BUILT, os.path.join(folder, f'Stayvant-{name}-{os.getpid()}'))
        if module is not None:
            os.unlink(os.path.join(folder, VIEW_MODULE))
            with open(os.path.join(folder, VIEW_MODULE), 'wb') as junk:
                junk.write(module)
        return program

    def test_a_shown_run_loads_the_module(self):
        app = self.desktop.launch([self.place('shown')])
        wait_until(lambda: app.check_running() and app.listening_ports(), 'the application to listen', 60)
        self.assertTrue(app.windows(60), 'no window shown')
        maps = mapped(app.pid)
        for library in ('/' + VIEW_MODULE, '/libQt6Quick.so', '/libQt6Qml.so'):
            self.assertIn(library, maps)
        self.assertNotIn('cannot load its windows', app.log())
        self.assertEqual(app.stop(), 0, app.log())

    def test_a_module_that_cannot_load_leaves_it_headless(self):
        app = self.desktop.launch([self.place('broken', b'not a shared object\n')])
        # Headless, it says where it listens.
        app.wait_for_output('is listening on 127.0.0.1:', 60)
        log = app.log()
        said = [line for line in log.splitlines() if 'cannot load its windows' in line]
        self.assertEqual(len(said), 1, log)
        self.assertIn(VIEW_MODULE, said[0])
        maps = mapped(app.pid)
        for library in ('/' + VIEW_MODULE, '/libQt6Quick.so', '/libQt6Qml.so'):
            self.assertNotIn(library, maps)
        self.assertEqual(app.stop(), 0, app.log())


if __name__ == '__main__':
    unittest.main(verbosity=2)
