'''The application's Settings window on a real display (X11, openbox), with the keyboard and its
sheets: Settings opened or brought forward on a tab other than General gives the keyboard to that
tab's button; each consent window (Claude Code's, Codex's, the shell function's) is transient for
the Settings window and modal to it: while it waits, a click on a Settings tab changes nothing, it
stays above Settings, and it keeps the keyboard: Settings given the keyboard hands it back, and
Escape after a click on Settings cancels the sheet.'''

import os
import re
import unittest

from desktop import DesktopTestCase, application_program, screenshot_dir, wait_until
from settings_flows import SettingsUser, english, own_program, returning_user

STAYVANT = application_program()
SETTINGS = english('settings.window')
TABS = {name: english(f'settings.tab.{name}') for name in ('general', 'integrations', 'verification', 'about')}


class SettingsSheetsTest(DesktopTestCase):
    needs = (STAYVANT,)

    @classmethod
    def set_up_desktop(cls):
        cls.program = own_program(cls.desktop, STAYVANT, 'Stayvant-sheets')
        cls.home = cls.desktop.path('home')
        for folder in ('.claude', '.codex'):
            os.makedirs(os.path.join(cls.home, folder), exist_ok=True)
        cls.shots = screenshot_dir('desktop', 'settings-sheets')

    def tearDown(self):
        for app in list(self.desktop._apps):
            app.stop()

    # Helpers

    def open_settings(self):
        '''A new copy of the application showing Settings alone, as its launcher action opens it
        after a login.'''
        returning_user(self.desktop)
        self.app = self.desktop.launch([self.program, '--launched-at-login', '--action=settings'])
        return wait_until(lambda: self.app.check_running() and self.desktop.window_named(SETTINGS), 'the Settings window', 60)

    def action_settings(self):
        '''The launcher's Settings action, handed by a second copy to the running one.'''
        self.assertEqual(self.desktop.launch([self.program, '--action=settings']).wait(), 0)

    def x_focus(self):
        return int(self.desktop.run(['xdotool', 'getwindowfocus'], check=False).strip() or 0)

    def tab(self, state):
        '''The name of the Settings tab in that state (a pyatspi state), if any.'''
        return next((tab.name for tab in self.app.find_all('page tab') if tab.getState().contains(state)), None)

    def selected_tab(self):
        return self.tab(self.desktop.pyatspi.STATE_CHECKED)

    def focused_tab(self):
        return self.tab(self.desktop.pyatspi.STATE_FOCUSED)

    def focused(self):
        '''What of the program has the keyboard focus (a control, and the scopes around it), each
        as (role, name, description).'''
        focused = self.desktop.pyatspi.STATE_FOCUSED
        return [(node.getRoleName(), node.name, node.description) for node in self.app.find_all()
                if node.getState().contains(focused)]

    def transient_for(self, window):
        out = self.desktop.run(['xprop', '-id', str(window), 'WM_TRANSIENT_FOR'])
        found = re.search(r'window id # (0x[0-9a-f]+)', out)
        return int(found.group(1), 16) if found else None

    def stacking(self):
        '''The managed windows from the bottom up.'''
        out = self.desktop.run(['xprop', '-root', '_NET_CLIENT_LIST_STACKING'])
        return [int(w, 16) for w in re.findall(r'0x[0-9a-f]+', out)]

    # Tests

    def test_1_the_keyboard_starts_on_the_selected_tab(self):
        settings = self.open_settings()
        wait_until(lambda: self.focused_tab() == TABS['general'], 'the keyboard on General at the first opening')
        self.desktop.click(self.app.find('page tab', TABS['integrations']))
        wait_until(lambda: self.selected_tab() == TABS['integrations'], 'a click to choose Integrations')

        # Brought forward while the keyboard is on the tab's content.
        self.desktop.key('Tab', 'Tab', 'Tab', 'Tab')
        wait_until(lambda: self.focused() and self.focused_tab() is None, 'Tab to leave the tab bar')
        self.action_settings()
        wait_until(lambda: self.focused_tab() == TABS['integrations'],
                   'the keyboard on Integrations when Settings is brought forward', 10)

        # Opened again on the tab chosen last: the keyboard is there, and arrows go on from there.
        self.desktop.run(['xdotool', 'windowactivate', '--sync', str(settings)])
        self.desktop.key('alt+F4')
        wait_until(lambda: self.desktop.window_named(SETTINGS) is None, 'Settings to close')
        self.action_settings()
        wait_until(lambda: self.desktop.window_named(SETTINGS), 'Settings to open again')
        wait_until(lambda: self.selected_tab() == TABS['integrations'], 'Settings on the tab chosen last')
        wait_until(lambda: self.focused_tab() == TABS['integrations'],
                   'the keyboard on Integrations when Settings opens on it', 10)
        self.desktop.key('Right')
        wait_until(lambda: (self.selected_tab(), self.focused_tab()) == (TABS['verification'],) * 2,
                   'Right to choose and focus Verification', 10)
        self.assertEqual(self.app.stop(), 0, self.app.log())

    def test_2_each_sheet_is_modal_to_settings(self):
        settings = self.open_settings()
        self.desktop.click(self.app.find('page tab', TABS['integrations']))
        wait_until(lambda: self.selected_tab() == TABS['integrations'], 'a click to choose Integrations')
        toggle = SettingsUser(self, self.desktop, self.app, self.shots).control(english('terminal.toggle'))
        if not toggle.getState().contains(self.desktop.pyatspi.STATE_CHECKED):
            self.desktop.click(toggle)
        self.desktop.click(self.app.find('push button', english('terminal.setup')))
        shell_add = english('direct.shell.add').replace('%@', '~/.zshrc')

        def turn_on(agent):
            return lambda: next(button for button in self.app.find_all('push button', english('integrations.enable'))
                                if button.description == agent)

        sheets = ((english('consent.title').replace('%@', 'Claude Code'), turn_on('Claude Code')),
                  (english('consent.title').replace('%@', 'Codex'), turn_on('Codex')),
                  (english('direct.shell.consent.title').replace('%@', '~/.zshrc'),
                   lambda: self.app.find('push button', shell_add)))
        for title, opener in sheets:
            # Closed after the subtest, whose failure's report shows the sheet.
            try:
                with self.subTest(sheet=title):
                    self.check_modal(settings, title, opener())
            finally:
                self.close_sheet(title)
        self.assertEqual([os.listdir(os.path.join(self.home, folder)) for folder in ('.claude', '.codex')], [[], []])
        self.assertFalse(os.path.exists(os.path.join(self.home, '.zshrc')))
        self.assertEqual(self.app.stop(), 0, self.app.log())

    def close_sheet(self, title):
        '''Cancels the sheet if it is still open, so that the next one is tried on its own.'''
        sheet = self.desktop.window_named(title)
        if sheet:
            self.desktop.run(['xdotool', 'windowactivate', '--sync', str(sheet)])
            self.desktop.key('Escape')
            wait_until(lambda: self.desktop.window_named(title) is None, 'Escape to close the sheet')

    def check_modal(self, settings, title, opener):
        opener_key = (opener.getRoleName(), opener.name, opener.description)
        self.desktop.click(opener)
        sheet = wait_until(lambda: self.desktop.window_named(title), f'the sheet {title!r}')
        self.assertEqual(self.transient_for(sheet), settings, 'WM_TRANSIENT_FOR names the Settings window')
        wait_until(lambda: self.x_focus() == sheet, 'the sheet to have the keyboard')
        # Side by side, so that a click on Settings lands on Settings.
        self.desktop.run(['xdotool', 'windowmove', '--sync', str(settings), '0', '30'])
        self.desktop.run(['xdotool', 'windowmove', '--sync', str(sheet), '660', '30'])

        # Given the keyboard, as a window manager may give it, Settings hands it to the sheet (at
        # once: waiting for Settings to hold it would wait on what the program rightly avoids).
        self.desktop.run(['xdotool', 'windowfocus', str(settings)])
        wait_until(lambda: self.x_focus() == sheet, 'the sheet to take the keyboard back from Settings')
        # A click on Settings changes nothing there, and the sheet stays above it with the keyboard:
        # Escape, sent after the click with nothing in between that activates the sheet, cancels it.
        self.desktop.click(self.app.find('page tab', TABS['about']))
        stacked = self.stacking()
        self.assertGreater(stacked.index(sheet), stacked.index(settings), 'the sheet above Settings after a click')
        self.desktop.screenshot(os.path.join(self.shots, re.sub(r'\W+', '-', title).strip('-') + '.png'))
        self.desktop.key('Escape')
        wait_until(lambda: self.desktop.window_named(title) is None, 'Escape after the click to close the sheet')
        self.assertEqual(self.selected_tab(), TABS['integrations'], 'the tab chosen while the sheet waited')
        wait_until(lambda: self.x_focus() == settings, 'Settings to have the keyboard again')
        wait_until(lambda: opener_key in self.focused(), f'the keyboard back on {opener_key} in Settings', 10)


if __name__ == '__main__':
    unittest.main(verbosity=2)
