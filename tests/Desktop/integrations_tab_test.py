'''The Integrations tab on a real display, over the application's real model in the desktop's
temporary home: Turn On… shows the consent window, Escape writes nothing, Return writes the hooks,
Claude Code's own run connects the row, and Remove All asks first (Return keeps everything).'''

import json
import os
import re
import socket
import subprocess
import unittest

from desktop import Desktop, screenshot_dir, wait_until

BINARY_DIR = os.environ.get('STAYVANT_BINARY_DIR', '')
SOURCE_DIR = os.environ.get('STAYVANT_SOURCE_DIR', '')
VIEW_HOST = os.path.join(BINARY_DIR, 'tests', 'support', 'ViewHost')
CLAUDE = os.path.join(SOURCE_DIR, 'tests', 'Integrations', 'agents', 'node_modules', '.bin', 'claude')


def free_port():
    with socket.socket() as probe:
        probe.bind(('127.0.0.1', 0))
        return probe.getsockname()[1]


def our_hooks(path):
    '''The hook commands of ours in a Claude Code settings file; none when it is missing.'''
    if not os.path.exists(path):
        return []
    with open(path, encoding='utf-8') as file:
        settings = json.load(file)
    return [hook['command'] for groups in settings.get('hooks', {}).values() for group in groups
            for hook in group.get('hooks', []) if '/vantorel/v1/' in hook.get('command', '')]


class IntegrationsTabTest(unittest.TestCase):
    def test_turn_on_consent_connect_and_remove_all(self):
        self.assertTrue(os.access(VIEW_HOST, os.X_OK), f'not built: {VIEW_HOST}')
        self.assertTrue(os.access(CLAUDE, os.X_OK),
                        f'Claude Code is not installed ({CLAUDE}); scripts/test.sh installs it with npm ci')
        port = free_port()
        with Desktop(tray_host=False) as desktop:
            home = desktop.path('home')
            for folder in ('.claude', '.cursor', '.codex'):
                os.makedirs(os.path.join(home, folder), exist_ok=True)
            settings = os.path.join(home, '.claude', 'settings.json')
            shots = screenshot_dir('desktop')

            app = desktop.launch([VIEW_HOST, f'--app-model={port}', 'SettingsView', '--tab=integrations'])
            app.wait_for_output('shown SettingsView')
            app.resize(620, 760)
            wait_until(lambda: port in app.listening_ports(), f'the listener on {port}')

            # The rows are claude, cursor, codex: the first Turn On… is Claude Code's. A click that
            # lands while the window manager still hands the window its focus is lost.
            # Its buttons can be pressed once the tab shows the listener's address.
            app.find('label', re.compile(rf'.*\b{port}\b.*'))
            app.activate()
            desktop.click(app.find('push button', 'Turn On…'))
            sheet = app.find('frame', 'Connect Claude Code')
            app.find('label', '~/.claude/settings.json')
            # Its buttons are inside the window, whatever the height of its texts.
            x, y, width, height = desktop.extents(sheet)
            for name in ('Cancel', 'Add Hooks'):
                bx, by, bwidth, bheight = desktop.extents(app.find('push button', name))
                self.assertLessEqual(by + bheight, y + height, name)
            desktop.screenshot(os.path.join(shots, 'integrations-consent.png'))
            desktop.key('Escape')
            wait_until(lambda: not app.find_all('frame', 'Connect Claude Code'), 'the consent window to close')
            self.assertFalse(os.path.exists(settings))

            desktop.click(app.find('push button', 'Turn On…'))
            app.find('frame', 'Connect Claude Code')
            desktop.key('Return')
            app.find('label', 'Hooks added. Waiting for the first signal from Claude Code.')
            written = our_hooks(settings)
            self.assertTrue(written, 'no hooks of ours after Return')

            # Claude Code's own run, without a login, posts its first events to the listener.
            environment = {key: value for key, value in desktop.environment().items()
                           if not key.endswith('_API_KEY') and key not in ('CLAUDE_CONFIG_DIR', 'CODEX_HOME')}
            environment.update({'CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC': '1', 'DISABLE_AUTOUPDATER': '1'})
            run = subprocess.run([CLAUDE, '-p', 'hello'], cwd=home, env=environment, stdin=subprocess.DEVNULL,
                                 capture_output=True, timeout=60)
            try:
                app.find('label', re.compile(r'Connected · last signal .+'))
            except AssertionError as error:
                labels = [label.name for label in app.find_all('label')]
                raise AssertionError(f'{error}; labels {labels}; Claude Code: {run.stderr.decode()[-2000:]}')
            desktop.screenshot(os.path.join(shots, 'integrations-tab.png'), app.find('frame'))

            # Remove All asks; Return lands on Cancel and keeps everything.
            desktop.click(app.find('push button', 'Remove All Integrations…'))
            app.find('push button', 'Remove')
            desktop.screenshot(os.path.join(shots, 'integrations-remove-all.png'), app.find('frame'))
            desktop.key('Return')
            wait_until(lambda: not app.find_all('push button', 'Remove'), 'the confirmation to close')
            self.assertEqual(our_hooks(settings), written)

            desktop.click(app.find('push button', 'Remove All Integrations…'))
            desktop.click(app.find('push button', 'Remove'))
            wait_until(lambda: not our_hooks(settings), 'our hooks to leave the settings file')
            wait_until(lambda: len(app.find_all('label', 'Off')) == 3, 'every row to read Off')
            self.assertEqual(app.close(), 0, app.log())


if __name__ == '__main__':
    unittest.main(verbosity=2)
