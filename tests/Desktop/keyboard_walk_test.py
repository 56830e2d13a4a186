'''The real application walked with the keyboard alone, as a screen reader follows it through the
accessibility bus's focus events: each window (Welcome, Settings, the consent windows, the popover,
the Status window) opens with the focus on one named control; every Tab
lands on a named control with a role, in reading order, until the focus comes round again; and the
windows' actions are reached and pressed with keys (Welcome's Return, a Settings switch, both
consent windows' Cancel and Add Hooks, the popover's timers, its "More" menu, Stop, the custom
editor's Start, the process picker's search field, Quit). Beside the focus, what a screen reader
reads of each window holds too: a window's description does not repeat its title, text is not
focusable while every control the keyboard lands on is, and a control drawn disabled reports itself
so, and enabled again once it is. Names and descriptions, windows' too, carry none of the marks
that are there for drawing (isolation marks, the word joiners inside a path), and the custom
editor's fields are named by what they hold. Settings opens with the keyboard on its selected tab.
In English and in Arabic.'''

import json
import os
import re
import sys
import time
import unittest

SOURCE_DIR = os.environ.get('STAYVANT_SOURCE_DIR', '')
sys.path[:0] = [os.path.join(SOURCE_DIR, 'tests', 'Menu'), os.path.join(SOURCE_DIR, 'tests', 'Settings')]

from desktop import DesktopError, DesktopTestCase, screenshot_dir, wait_until  # noqa: E402
from settings_flows import CATALOGUE, SystemServices, free_port, own_program  # noqa: E402
from tray_items import items_of, session_bus  # noqa: E402

BINARY_DIR = os.environ.get('STAYVANT_BINARY_DIR', '')
STAYVANT = os.path.join(BINARY_DIR, 'Stayvant', 'Stayvant')
VIEW_HOST = os.path.join(BINARY_DIR, 'tests', 'support', 'ViewHost')
STRINGS = os.path.join(SOURCE_DIR, 'Core', 'Texts', 'strings')
ITEM_IFACE = 'org.kde.StatusNotifierItem'
# Roles a control that takes the keyboard may have.
CONTROL_ROLES = {'push button', 'page tab', 'combo box', 'check box', 'toggle button', 'radio button', 'link',
                 'menu item', 'text', 'entry', 'spin button', 'password text'}
# The longest Tab cycle of any window, with room to spare.
TAB_LIMIT = 60
# Roles of text, which no keyboard stops on.
TEXT_ROLES = ('label', 'heading')
# Marks for drawing a text, which a screen reader would spell out: isolation marks, embeddings, and
# the word joiners that keep a path on one line.
DRAWING_MARKS = '[\u2060\u2066-\u2069\u202a-\u202e]'


def text(key, language):
    '''A text as the application shows it in a language: the catalogue's default in English, else
    the language's shared or direct-edition table.'''
    if language == 'en':
        paths = [CATALOGUE]
    else:
        paths = [os.path.join(STRINGS, folder, language + '.inc') for folder in ('core', 'direct')]
    for path in paths:
        with open(path, encoding='utf-8') as file:
            found = re.search(r'TEXT\("' + re.escape(key) + r'",\s*"((?:[^"\\]|\\.)*)"', file.read())
        if found:
            return re.sub(r'\\(.)', r'\1', found.group(1))
    raise AssertionError(f'no text {key} for {language}')


class Focus:
    '''One focus event: the control that took the keyboard, as a screen reader heard of it.'''

    def __init__(self, source, pyatspi):
        self.role = source.getRoleName()
        self.name = source.name or ''
        self.description = source.description or ''
        self.focusable = source.getState().contains(pyatspi.STATE_FOCUSABLE)
        self.source = source

    @property
    def key(self):
        return (self.role, self.name, self.description)

    def __repr__(self):
        return f'{self.role} {self.name!r}' + (f' ({self.description!r})' if self.description else '')


class FocusRecorder:
    '''The accessibility bus's "focused" events of one process, in the order they came, and its
    controls' changes between sensitive and not, as (name, sensitive).'''
    KINDS = ('object:state-changed:focused', 'object:state-changed:sensitive')

    def __init__(self, desktop, pid):
        from gi.repository import GLib
        self.context = GLib.MainContext.default()
        self.pyatspi = desktop.pyatspi
        self.pid = pid
        self.events = []
        self.last_heard = 0.0
        self.sensitivity = []
        self.pyatspi.Registry.registerEventListener(self.heard, *self.KINDS)

    def close(self):
        self.pyatspi.Registry.deregisterEventListener(self.heard, *self.KINDS)

    def heard(self, event):
        try:
            if event.source.get_process_id() != self.pid:
                return
            if event.type == self.KINDS[1]:
                self.sensitivity.append((event.source.name, bool(event.detail1)))
            elif event.detail1 == 1:
                self.events.append(Focus(event.source, self.pyatspi))
                self.last_heard = time.monotonic()
        except Exception:  # the source may be gone already
            pass

    def pump(self, seconds):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            while self.context.pending():
                self.context.iteration(False)
            time.sleep(0.02)

    def settled(self, since, what, quiet=0.4, timeout=15.0):
        '''The last focus event after index since, once no other came for quiet seconds.'''
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            self.pump(0.05)
            if len(self.events) > since and time.monotonic() - self.last_heard >= quiet:
                return self.events[-1]
        raise DesktopError(f'no focus event for {what} (heard: {self.events[since:]})')


class KeyboardWalkTest(DesktopTestCase):
    needs = (STAYVANT, VIEW_HOST)

    @classmethod
    def set_up_desktop(cls):
        cls.services = SystemServices(cls.desktop)
        cls.bus = session_bus(cls.desktop)
        cls.program = own_program(cls.desktop, STAYVANT, 'Stayvant-walk')

    def test_walk_every_window_by_keyboard(self):
        for language in ('en', 'ar'):
            # Stopped after the subtest, whose failure's report shows the windows.
            try:
                with self.subTest(language=language):
                    self.walk(language)
            finally:
                # The next language's first launch must not hand over to this copy.
                for app in self.desktop._apps:
                    app.stop()

    # Helpers

    def t(self, key):
        return text(key, self.language)

    def prepare_home(self, language):
        '''A first launch in the language, with the three agents' folders present.'''
        home = self.desktop.path('home')
        for folder in ('.claude', '.cursor', '.codex'):
            path = os.path.join(home, folder)
            os.makedirs(path, exist_ok=True)
            for name in os.listdir(path):
                os.remove(os.path.join(path, name))
        folder = os.path.join(self.desktop.path('config'), 'Stayvant')
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, 'settings.json'), 'w') as file:
            json.dump({'format': 1, 'values': {'appLanguage': {'string': language}}}, file)

    def launch(self, argv=None):
        app = self.desktop.launch(argv or [self.program], env=self.services.environment())
        self.addCleanup(app.stop)
        self.focus = FocusRecorder(self.desktop, app.pid)
        self.addCleanup(self.focus.close)
        return app

    def window(self, app, title):
        '''The program's shown window of this title, as the accessibility bus lists it.'''
        return next(iter(app.find_all('frame', title)), None)

    def mark(self):
        return len(self.focus.events)

    def opened(self, since, what):
        '''The control a window opened with: a named control with a role.'''
        first = self.focus.settled(since, what)
        self.check_control(first, what)
        return first

    def check_control(self, focus, where):
        self.assertIn(focus.role, CONTROL_ROLES, f'{where}: {focus} is no control')
        self.assertTrue(focus.focusable, f'{where}: {focus} has the focus but says it cannot take it')
        self.assertTrue(focus.name.strip(), f'{where}: {focus} has no name')
        self.assertNotRegex(focus.name, DRAWING_MARKS, f'{where}: marks for drawing in the name')

    def press(self, *keys, what):
        since = self.mark()
        self.desktop.key(*keys)
        return self.focus.settled(since, what)

    def cycle(self, start, where):
        '''Tab until the focus comes round to start again; every stop is a named control.'''
        met = []
        for _ in range(TAB_LIMIT):
            focus = self.press('Tab', what=f'Tab in {where} after {met[-1] if met else start}')
            if focus.key == start.key:
                return met
            self.check_control(focus, where)
            met.append(focus)
        raise AssertionError(f'{where}: Tab never came back to {start}; met {met}')

    def tab_to(self, where, wanted):
        '''Tab until the focus is on a control for which wanted(focus) holds.'''
        for _ in range(TAB_LIMIT):
            focus = self.press('Tab', what=f'Tab in {where}')
            if wanted(focus):
                return focus
        raise AssertionError(f'{where}: Tab never reached the control wanted')

    def assert_in_order(self, met, names, where):
        found = [focus.name for focus in met]
        position = 0
        for name in names:
            self.assertIn(name, found[position:], f'{where}: {name!r} after {found[:position]} in {found}')
            position = found.index(name, position) + 1

    def checked(self, accessible):
        return accessible.getState().contains(self.desktop.pyatspi.STATE_CHECKED)

    def enabled(self, accessible):
        '''Enabled as a screen reader hears it: both of the states that say so, or neither.'''
        pyatspi = self.desktop.pyatspi
        state = accessible.getState()
        says = (state.contains(pyatspi.STATE_ENABLED), state.contains(pyatspi.STATE_SENSITIVE))
        self.assertEqual(says[0], says[1], f'{accessible.name!r}: enabled and sensitive disagree')
        return says[0]

    def check_reading(self, app, where):
        '''What a screen reader reads beside the focus in the program's shown windows: no window
        describes itself by its title again, no name or description carries marks for drawing, and
        no text says it can take the keyboard.'''
        focusable = self.desktop.pyatspi.STATE_FOCUSABLE
        frames = app.find_all('frame')
        self.assertTrue(frames, f'{where}: no window')
        for frame in frames:
            if frame.description:
                self.assertNotEqual(frame.description, frame.name, f'{where}: the window\'s description is its title')
        nodes = app.find_all()
        for node in nodes:
            for what, said in (('name', node.name or ''), ('description', node.description or '')):
                self.assertNotRegex(said, DRAWING_MARKS, f'{where}: marks for drawing in the {what} of a '
                                    f'{node.getRoleName()}: {said!r}')
        texts = [node for node in nodes if node.getRoleName() in TEXT_ROLES]
        self.assertTrue(texts, f'{where}: no text')
        self.assertEqual([node.name for node in texts if node.getState().contains(focusable)], [],
                         f'{where}: text that says it can take the keyboard')

    # The walk

    def walk(self, language):
        self.language = language
        t = self.t
        shots = screenshot_dir('desktop', 'keyboard-walk')
        self.prepare_home(language)
        app = self.launch()
        since = 0

        # Welcome: the first control in reading order, then the rest; Return connects agents.
        wait_until(lambda: self.window(app, t('welcome.window')), 'the Welcome window', 60)
        first = self.opened(since, 'the Welcome window')
        self.assertEqual((first.role, first.name), ('push button', t('settings.language')))
        self.check_reading(app, 'Welcome')
        met = self.cycle(first, 'Welcome')
        self.assert_in_order(met, [t('welcome.tryIt'), t('welcome.done'), t('welcome.setUp')], 'Welcome')
        since = self.mark()
        self.desktop.key('Return')
        wait_until(lambda: self.window(app, t('settings.window')), 'Return to open Settings', 30)

        # Settings, on the Integrations tab, with the keyboard there: the tabs after it, in order,
        # then the tab's controls, and General last.
        first = self.opened(since, 'the Settings window')
        self.assertEqual((first.role, first.name), ('page tab', t('settings.tab.integrations')))
        self.check_reading(app, 'Settings')
        met = self.cycle(first, 'Settings')
        self.assert_in_order(met, [t('settings.tab.verification'), t('settings.tab.about'),
                                   t('settings.tab.general')], 'the tab bar')
        self.desktop.key('alt+F4')
        wait_until(lambda: not self.window(app, t('settings.window')), 'Settings to close')

        self.walk_popover(app, shots)

        # The next launch shows the Status window, which opens on its first control as well.
        app = self.launch()
        wait_until(lambda: self.window(app, 'Stayvant'), 'the Status window', 60)
        first = self.opened(0, 'the Status window')
        self.check_reading(app, 'the Status window')
        met = self.cycle(first, 'the Status window')
        self.assert_in_order(met, [t('menu.manual.more'), t('menu.settings'), t('menu.quit')], 'the Status window')
        self.assertEqual(app.stop(), 0, app.log())

        self.walk_settings(shots)

    def walk_settings(self, shots):
        '''The settings over the application's model in the desktop's home, where the agents' folders
        are: the agents' buttons and the Copy buttons say which agent and which command they act on,
        both consent windows open on Cancel, a switch and the About link answer keys.'''
        t = self.t
        app = self.launch([VIEW_HOST, f'--app-model={free_port()}', 'SettingsView', '--tab=integrations'])
        app.wait_for_output('shown SettingsView')
        settings = app.activate()
        first = self.opened(0, 'the settings view')
        self.assertEqual((first.role, first.name), ('page tab', t('settings.tab.integrations')))
        met = self.cycle(first, 'Integrations')
        turn_on = [focus for focus in met if focus.name == t('integrations.enable')]
        self.assertEqual(sorted(focus.description for focus in turn_on), ['Claude Code', 'Codex', 'Cursor'], met)
        # The MCP commands, shown by Space on their disclosure: each Copy names its command.
        disclosure = self.tab_to('Integrations', lambda f: f.name == t('mcp.setup'))
        self.desktop.key('space')
        met = self.cycle(disclosure, 'Integrations')
        copies = [focus.description for focus in met if focus.name == t('common.copy')]
        self.assertTrue(len(copies) >= 3 and all(copies) and len(set(copies)) == len(copies), f'Copy buttons: {copies}')
        self.check_reading(app, 'Integrations')

        # Claude Code's consent window opens on Cancel; Tab reaches Add Hooks; Return adds them.
        self.tab_to('Integrations', lambda f: f.name == t('integrations.enable') and f.description == 'Claude Code')
        since = self.mark()
        self.desktop.key('space')
        sheet = self.opened(since, 'Claude Code\'s consent window')
        self.assertEqual((sheet.role, sheet.name), ('push button', t('common.cancel')))
        self.check_reading(app, 'the consent window')
        self.assertEqual(self.press('Tab', what='Tab in the consent window').name, t('consent.addHooks'))
        self.desktop.screenshot(os.path.join(shots, f'consent-{self.language}.png'))
        self.desktop.key('Return')
        hooks = os.path.join(self.desktop.path('home'), '.claude', 'settings.json')
        wait_until(lambda: os.path.exists(hooks), 'Return to add the hooks')

        # Codex's consent window opens the same way; Space on Cancel closes it.
        self.desktop.run(['xdotool', 'windowactivate', '--sync', str(settings)], check=False)
        self.tab_to('Integrations', lambda f: f.name == t('integrations.enable') and f.description == 'Codex')
        since = self.mark()
        self.desktop.key('space')
        sheet = self.opened(since, 'Codex\'s consent window')
        self.assertEqual((sheet.role, sheet.name), ('push button', t('common.cancel')))
        self.desktop.key('space')
        wait_until(lambda: not app.find_all('push button', t('consent.addHooks')), 'Cancel to close the window')

        # The General tab: Space on its tab shows it; a switch changes with Space.
        self.desktop.run(['xdotool', 'windowactivate', '--sync', str(settings)], check=False)
        self.tab_to('Settings', lambda f: f.role == 'page tab' and f.name == t('settings.tab.general'))
        self.desktop.key('space')
        switch = self.tab_to('General', lambda f: f.name == t('settings.keepDisplayOn'))
        self.check_reading(app, 'General')
        self.assertIn(switch.role, ('check box', 'toggle button'))
        before = self.checked(switch.source)
        self.desktop.key('space')
        wait_until(lambda: self.checked(switch.source) != before, 'Space to change the switch')
        self.desktop.screenshot(os.path.join(shots, f'settings-general-{self.language}.png'))

        # The About tab's developer line is a link in the Tab order.
        self.tab_to('Settings', lambda f: f.role == 'page tab' and f.name == t('settings.tab.about'))
        self.desktop.key('space')
        self.tab_to('About', lambda f: f.role == 'link' and f.name == t('about.copyright'))
        self.check_reading(app, 'About')
        self.assertEqual(app.close(), 0, app.log())

    def walk_popover(self, app, shots):
        t = self.t
        item = wait_until(lambda: next(iter(items_of(self.desktop, self.bus, app.pid)), None), 'the tray item', 30)
        self.desktop.run(['xdotool', 'mousemove', '--sync', '700', '60'])
        since = self.mark()
        item.Activate(700, 60, dbus_interface=ITEM_IFACE)
        first = self.opened(since, 'the popover')
        self.assertEqual(first.role, 'push button')
        self.check_reading(app, 'the popover')
        met = self.cycle(first, 'the popover')
        # Check for Updates is disabled in a build without an update key, so the Tab order skips it,
        # and a screen reader hears it disabled.
        self.assert_in_order(met, [t('menu.manual.more'), t('menu.settings'),
                                   t('menu.quit'), t('direct.process.button')], 'the popover')
        self.assertFalse(self.enabled(app.find('push button', t('direct.update.check'))), 'Check for Updates')

        # A timer, then Stop: the keyboard moves with the section.
        stop = self.press('space', what='the timer starting')
        self.assertEqual((stop.role, stop.name), ('push button', t('menu.manual.stop')))
        self.assertEqual(self.press('space', what='Stop').key, first.key)

        # "More": its rows are read in order, inside the popover; the second starts a timer.
        self.tab_to('the popover', lambda f: f.name == t('menu.manual.more'))
        row = self.press('space', what='the "More" menu opening')
        self.assertEqual(row.role, 'menu item')
        rows = [row.name] + [self.press('Down', what='Down in the menu').name for _ in range(4)]
        self.assertEqual(rows[3:], [t('menu.manual.untilOff'), t('menu.manual.custom')])
        popover = next(frame for frame in app.find_all('frame')
                       if frame.getState().contains(self.desktop.pyatspi.STATE_ACTIVE))
        px, py, pw, ph = self.desktop.extents(popover)
        for entry in app.find_all('menu item'):
            x, y, width, height = self.desktop.extents(entry)
            self.assertTrue(px <= x and x + width <= px + pw and py <= y and y + height <= py + ph,
                            f'{entry.name!r} {x, y, width, height} inside the popover {px, py, pw, ph}')
        self.desktop.screenshot(os.path.join(shots, f'more-{self.language}.png'), popover)
        self.press('Up', 'Up', 'Up', what='Up in the menu')
        stop = self.press('Return', what='four hours starting')
        self.assertEqual(stop.name, t('menu.manual.stop'))
        self.press('space', what='Stop')

        # Custom…: the editor's Start is reached and pressed by keys.
        self.tab_to('the popover', lambda f: f.name == t('menu.manual.more'))
        self.press('space', what='the "More" menu opening')
        self.press('Down', 'Down', 'Down', 'Down', what='Down to Custom…')
        # The editor opens on its hours; at no time at all its Start is disabled, and a screen reader
        # hears it go off and come back as the hours go to nothing and up again.
        hours = self.press('Return', what='the custom editor')
        self.assertEqual(hours.name, t('menu.custom.hoursLabel'))
        self.check_reading(app, 'the custom editor')
        # "Until": its fields are named by what they hold, as "For"'s are, and say their value.
        until = self.press('shift+Tab', what='shift+Tab to the choice of "Until"')
        self.assertEqual((until.role, until.name), ('radio button', t('menu.custom.until')))
        self.desktop.key('space')
        fields = [self.press('Tab', what=f'Tab to the field of the {part}') for part in ('day', 'hour', 'minute')]
        self.assertEqual([(field.role, field.name) for field in fields],
                         [('spin button', t(f'menu.custom.{part}Label')) for part in ('day', 'hour', 'minute')])
        self.assertTrue(all(field.description for field in fields), fields)
        self.check_reading(app, 'the custom editor until a time')
        self.press('shift+Tab', 'shift+Tab', 'shift+Tab', 'shift+Tab', what='shift+Tab to the choice of "For"')
        self.desktop.key('space')
        self.tab_to('the custom editor', lambda f: f.key == hours.key)
        start = app.find('push button', t('menu.custom.start'))
        self.assertTrue(self.enabled(start), 'Start with hours set')
        since = len(self.focus.sensitivity)
        self.desktop.key(*['Down'] * int(hours.source.queryValue().currentValue))
        wait_until(lambda: not self.enabled(start), 'Start to be disabled at no time')
        self.desktop.key('Up')
        wait_until(lambda: self.enabled(start), 'Start to be enabled again')

        def announced():
            self.focus.pump(0.2)
            return [sensitive for name, sensitive in self.focus.sensitivity[since:] if name == start.name]
        wait_until(lambda: announced() == [False, True], 'Start\'s changes announced', 10)
        self.tab_to('the custom editor', lambda f: f.name == t('menu.custom.start'))
        stop = self.press('space', what='Start')
        self.assertEqual(stop.name, t('menu.manual.stop'))
        self.press('space', what='Stop')

        # The process picker opens with its search field focused; Escape brings the menu back.
        self.tab_to('the popover', lambda f: f.name == t('direct.process.button'))
        search = self.press('space', what='the process picker')
        self.assertEqual((search.role, search.name), ('text', t('direct.process.search')))
        self.desktop.key('Escape')
        wait_until(lambda: not app.find_all('text', t('direct.process.search')), 'Escape to close the picker')

        # Quit, by keys.
        self.tab_to('the popover', lambda f: f.name == t('menu.quit'))
        self.desktop.key('space')
        self.assertEqual(app.wait(), 0, app.log())


if __name__ == '__main__':
    unittest.main(verbosity=2)
