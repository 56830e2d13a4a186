'''The custom-duration editor on a real display, in the menu content over the application's model,
in English and in Arabic: "Custom…" gives it the keyboard focus, typed numbers are what Start
starts, Return starts from any control inside it, Start is reached with Tab and pressed with Space;
a screen reader finds the For/Until choice as radio buttons with their checked state and the fields
by their unit, with their value and range, in the language's digits and without isolate marks.'''

import datetime
import os
import re
import socket
import unittest

from desktop import Desktop, screenshot_dir, wait_until

BINARY_DIR = os.environ.get('STAYVANT_BINARY_DIR', '')
SOURCE_DIR = os.environ.get('STAYVANT_SOURCE_DIR', '')
VIEW_HOST = os.path.join(BINARY_DIR, 'tests', 'support', 'ViewHost')
STRINGS = os.path.join(SOURCE_DIR, 'Core', 'Texts', 'strings')
ISOLATES = ('\u2066', '\u2067', '\u2068', '\u2069')
ARABIC_DIGITS = re.compile('[\u0660-\u0669]')
LATIN_DIGITS = re.compile('[0-9]')


def text(language, key):
    '''A text of the catalogue as the language shows it: its translation, else the English default.'''
    pattern = r'TEXT\("' + re.escape(key) + r'",\s*"((?:[^"\\]|\\.)*)"'
    for path in ([os.path.join(STRINGS, 'core', language + '.inc')] if language != 'en' else []) + \
            [os.path.join(STRINGS, 'catalogue.inc')]:
        with open(path, encoding='utf-8') as file:
            found = re.search(pattern, file.read())
        if found:
            return found.group(1).encode().decode('unicode_escape').encode('latin-1').decode('utf-8')
    raise AssertionError(f'no text {key} in the catalogue')


def free_port():
    with socket.socket() as probe:
        probe.bind(('127.0.0.1', 0))
        return probe.getsockname()[1]


class CustomDurationEditorTest(unittest.TestCase):
    def setUp(self):
        self.assertTrue(os.access(VIEW_HOST, os.X_OK), f'not built: {VIEW_HOST}')
        self.desktop = Desktop(tray_host=False).__enter__()
        self.addCleanup(self.desktop.stop)
        self.shots = screenshot_dir('desktop', 'custom-duration')

    def launch(self, language):
        settings = self.desktop.path('config', 'Stayvant', 'settings.json')
        os.makedirs(os.path.dirname(settings), exist_ok=True)
        with open(settings, 'w') as file:
            file.write('{"format": 1, "values": {"appLanguage": {"string": "%s"}}}' % language)
        self.language = language
        self.app = self.desktop.launch([VIEW_HOST, f'--app-model={free_port()}', 'MenuContentView'])
        self.app.wait_for_output('shown MenuContentView')
        self.app.activate()

    def t(self, key):
        return text(self.language, key)

    def button(self, key):
        return self.app.find('push button', self.t(key))

    def focused(self, accessible):
        '''Whether the accessible or the text field inside it has the keyboard focus.'''
        focused = self.desktop.pyatspi.STATE_FOCUSED
        nodes = [accessible] + [accessible.getChildAtIndex(i) for i in range(accessible.childCount)]
        return any(node is not None and node.getState().contains(focused) for node in nodes)

    def open_editor(self):
        '''"Custom…", the last row of the "More" menu, chosen as a user does.'''
        self.desktop.click(self.button('menu.manual.more'))
        custom = wait_until(lambda: next(iter(self.app.find_all('menu item', self.t('menu.manual.custom'))), None),
                            'the "More" menu to open')
        self.desktop.click(custom)
        start = self.button('menu.custom.start')
        wait_until(lambda: not self.app.find_all('menu item'), 'the "More" menu to close')
        return start

    def running(self):
        '''The running manual keep-awake's text, once it shows.'''
        prefix = self.t('menu.manual.until').split('%@')[0].replace('\u2068', '')
        stop = self.button('menu.manual.stop')
        labels = [label.name for label in self.app.find_all('label') if label.name.startswith(prefix)]
        self.assertTrue(labels, f'no running text beside {stop.name!r}')
        return labels[0]

    def stop(self):
        self.desktop.click(self.button('menu.manual.stop'))
        self.button('menu.manual.more')

    def check_accessibility(self):
        '''What a screen reader finds in the open editor.'''
        pyatspi = self.desktop.pyatspi
        choices = {key: self.app.find('radio button', self.t(key)) for key in ('menu.custom.for', 'menu.custom.until')}
        self.assertTrue(choices['menu.custom.for'].getState().contains(pyatspi.STATE_CHECKED))
        self.assertFalse(choices['menu.custom.until'].getState().contains(pyatspi.STATE_CHECKED))
        fields = {}
        for key, value, maximum, digit in (('menu.custom.hoursLabel', 3, 72, 3), ('menu.custom.minutesLabel', 0, 55, 0)):
            field = self.app.find('spin button', self.t(key))
            numbers = field.queryValue()
            self.assertEqual((numbers.currentValue, numbers.minimumValue, numbers.maximumValue), (value, 0, maximum),
                             key)
            # What it shows, as its description: in the language's digits.
            shown = field.description
            self.assertEqual(shown[:1], chr(0x0660 + digit) if self.language == 'ar' else str(digit), shown)
            if self.language == 'ar':
                self.assertIsNone(LATIN_DIGITS.search(shown), f'{key} shows {shown!r}')
            fields[key] = field
        editor = self.app.find('panel', self.t('menu.manual.custom'))
        for node in [editor, *fields.values(), *choices.values(), self.button('menu.custom.start')]:
            self.assertFalse(any(mark in node.name + node.description for mark in ISOLATES), repr(node.name))
        return fields

    def test_typed_values_start_and_the_keyboard_reaches_everything(self):
        for language in ('en', 'ar'):
            with self.subTest(language=language):
                self.launch(language)
                self.check_editor()
                self.assertEqual(self.app.close(), 0, self.app.log())

    def check_editor(self):
        start = self.open_editor()
        fields = self.check_accessibility()
        hours, minutes = fields['menu.custom.hoursLabel'], fields['menu.custom.minutesLabel']
        wait_until(lambda: self.focused(hours), 'the hours field to take the focus as the editor opens')
        self.desktop.screenshot(os.path.join(self.shots, f'editor-{self.language}.png'), self.app.find('frame'))

        # Typed numbers, in the field's range and step, are what Return starts.
        before = datetime.datetime.now()
        self.desktop.type('1')
        self.desktop.key('Tab')
        wait_until(lambda: self.focused(minutes), 'Tab to reach the minutes field')
        self.desktop.type('25')
        self.desktop.key('Return')
        shown = self.running()
        after = datetime.datetime.now()
        if self.language == 'en':
            ends = {(moment + datetime.timedelta(minutes=85)).strftime('%-I:%M') for moment in (before, after)}
            self.assertTrue(any(end + '\u202f' in shown for end in ends), f'{shown!r}, not one of {ends}')
        else:
            self.assertIsNotNone(ARABIC_DIGITS.search(shown), shown)
        self.stop()

        # Tab reaches Start; Space presses it.
        start = self.open_editor()
        for _ in range(8):
            try:
                # A key takes a moment to move the focus.
                wait_until(lambda: self.focused(start), 'Start to have the focus', 0.5)
                break
            except AssertionError:
                self.desktop.key('Tab')
        self.assertTrue(self.focused(start), 'Tab never reached Start')
        self.desktop.key('space')
        self.running()
        self.stop()

        # Return starts with the focus on the choice: "Until" 11 PM tomorrow, typed. The hour field
        # shows its day half beside the focus ("11 PM"), which must never be read back as the hour.
        self.open_editor()
        until = self.app.find('radio button', self.t('menu.custom.until'))
        self.desktop.click(until)
        wait_until(lambda: until.getState().contains(self.desktop.pyatspi.STATE_CHECKED), '"Until" to be checked')
        self.assertFalse(self.app.find('radio button', self.t('menu.custom.for')).getState().contains(
            self.desktop.pyatspi.STATE_CHECKED))
        day, hour, _ = self.app.find_all('spin button')
        self.desktop.click(hour)
        wait_until(lambda: self.focused(hour), 'the hour field to take the focus')
        self.desktop.type('23')
        self.desktop.key('shift+Tab')
        wait_until(lambda: self.focused(day), 'Shift+Tab to reach the day')
        self.desktop.key('Up')
        wait_until(lambda: hour.queryValue().currentValue == 23, 'the typed hour to be read')
        self.desktop.click(until)
        wait_until(lambda: self.focused(until), '"Until" to take the focus')
        self.desktop.key('Return')
        shown = self.running()
        # 11 PM, not 11 AM: the afternoon's marker after the time.
        evening = r'11:\d\d\sPM' if self.language == 'en' else r'\u0661\u0661:[\u0660-\u0669]{2}\s\u0645'
        self.assertRegex(shown, evening)
        self.assertFalse(any(mark in shown for mark in ISOLATES), repr(shown))
        self.stop()


if __name__ == '__main__':
    unittest.main(verbosity=2)
