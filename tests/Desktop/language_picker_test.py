'''The language picker on a real display: its menu is a desktop popup, absent from the
accessibility tree, so rows are chosen with the keyboard; the result is read back through AT-SPI.'''

import os
import unittest

from desktop import Desktop, screenshot_dir, wait_until

VIEW_HOST = os.path.join(os.environ.get('STAYVANT_BINARY_DIR', ''), 'tests', 'support', 'ViewHost')
# The menu's rows after the automatic row and the separator, in the order the picker shows them.
LANGUAGES = ['en', 'ru', 'de', 'es', 'fr', 'pt-BR', 'tr', 'ja', 'ko', 'zh-Hans', 'ar', 'hi', 'id', 'ur', 'bn']


class LanguagePickerTest(unittest.TestCase):
    def setUp(self):
        self.assertTrue(os.access(VIEW_HOST, os.X_OK), f'not built: {VIEW_HOST}')
        self.desktop = Desktop(tray_host=False).__enter__()
        self.addCleanup(self.desktop.stop)
        self.shots = screenshot_dir('desktop', 'language-picker')

    def choose(self, code):
        '''Opens the menu with a real click and picks the row of code (None: automatic) by keys.'''
        self.desktop.click(self.app.find('push button'))
        wait_until(lambda: len(self.app.windows()) > 1, 'the language menu to open')
        row = 1 if code is None else 2 + LANGUAGES.index(code)  # the separator takes no key press
        self.desktop.key(*['Down'] * row, 'Return')
        wait_until(lambda: len(self.app.windows()) == 1, 'the language menu to close')

    def test_choosing_languages_changes_texts_and_direction(self):
        self.app = self.desktop.launch([VIEW_HOST, 'LanguagePicker'])
        self.app.wait_for_output('shown LanguagePicker')
        self.app.activate()
        # (code, the label's text when this language has its own, the choice the button names,
        # right to left)
        cases = [
            ('de', 'Sprache', 'Deutsch', False),
            ('ar', 'اللغة', 'العربية', True),
            ('ja', '言語', '日本語', False),
            (None, 'Language', 'Automatic (English)', False),
        ]
        self.check('en', 'Language', 'Automatic (English)', False)
        for code, label, choice, mirrored in cases:
            self.choose(code)
            self.check(code, label, choice, mirrored)
        self.assertEqual(self.app.close(), 0, self.app.log())

    def check(self, code, label_text, choice, mirrored):
        # The content is rebuilt on a change of language: wait for the new button.
        button = wait_until(lambda: next((b for b in self.app.find_all('push button') if b.description == choice), None),
                            f'the button to name {choice!r}')
        label = self.app.find('label', label_text)
        if label_text is not None:
            self.assertEqual(button.name, label_text)
        label_x, _, label_width, _ = self.desktop.extents(label)
        button_x, _, button_width, _ = self.desktop.extents(button)
        if mirrored:
            self.assertGreaterEqual(label_x, button_x + button_width, 'the label should be right of the button')
        else:
            self.assertGreaterEqual(button_x, label_x + label_width, 'the label should be left of the button')
        if code is not None:
            self.desktop.screenshot(os.path.join(self.shots, code + '.png'), self.app.find('frame'))


if __name__ == '__main__':
    unittest.main(verbosity=2)
