'''The command block on a real display: a real click on Copy puts the exact text on the clipboard.'''

import os
import unittest

from desktop import Desktop, screenshot_dir, wait_until

VIEW_HOST = os.path.join(os.environ.get('STAYVANT_BINARY_DIR', ''), 'tests', 'support', 'ViewHost')
# Several lines, quotes, a backslash, a tab and text beyond ASCII.
COMMAND = ("curl -fsS --noproxy '*' -X POST \\\n"
           "  -d '{\"hook_event_name\": \"Stop\"}' http://127.0.0.1:7421/hook\n"
           "\techo \"fertig · готово · 完了\"")


class CommandBlockTest(unittest.TestCase):
    def test_copy_puts_the_exact_text_on_the_clipboard(self):
        self.assertTrue(os.access(VIEW_HOST, os.X_OK), f'not built: {VIEW_HOST}')
        with Desktop(tray_host=False) as desktop:
            app = desktop.launch([VIEW_HOST, 'CommandBlock', 'command=' + COMMAND])
            app.wait_for_output('shown CommandBlock')
            # Room around the block as in a settings window: the host's window fits the block
            # exactly, and the Copy tooltip would be squeezed over the button.
            app.resize(480, 160)
            desktop.set_clipboard('an earlier text')
            copy = app.find('push button', 'Copy')
            desktop.click(copy)
            wait_until(lambda: desktop.clipboard() != b'an earlier text', 'the copied text on the clipboard')
            self.assertEqual(desktop.clipboard().decode(), COMMAND)
            desktop.screenshot(os.path.join(screenshot_dir('desktop'), 'command-block.png'), app.find('frame'))
            self.assertEqual(app.close(), 0, app.log())


if __name__ == '__main__':
    unittest.main(verbosity=2)
