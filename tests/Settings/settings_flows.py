'''What the settings desktop tests share: a private system bus with logind's mock, the portal's
mock on the desktop's session bus, the English texts of the catalogue, and what a user does in the
General and Verification tabs with what it must lead to.'''

import json
import os
import re
import socket
import subprocess

from desktop import place_program, wait_until

SOURCE_DIR = os.environ.get('STAYVANT_SOURCE_DIR', os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..'))
PORTAL = os.path.join(SOURCE_DIR, 'tests', 'support', 'dbusmock', 'portal_inhibit.py')
CATALOGUE = os.path.join(SOURCE_DIR, 'Core', 'Texts', 'strings', 'catalogue.inc')

_SYSTEM_BUS = '''<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:dir={folder}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
  </policy>
</busconfig>
'''


def english(key):
    '''The English default of a catalogue key, as the application shows it.'''
    with open(CATALOGUE, encoding='utf-8') as file:
        text = file.read()
    match = re.search(r'TEXT\("' + re.escape(key) + r'",\s*"((?:[^"\\]|\\.)*)"', text)
    if not match:
        raise AssertionError(f'no text {key!r} in the catalogue')
    return re.sub(r'\\(.)', r'\1', match.group(1))


def own_program(desktop, program, name):
    '''The program placed in the desktop's folder under a name of this run's own. Copies of the
    application know each other by the program's file name: other runs of it on this machine then
    neither make this one stand aside nor are disturbed by it. Its view module goes beside it.'''
    return place_program(program, desktop.path(f'{name}-{os.getpid()}'))


def returning_user(desktop):
    '''The application's settings as after its first launch, which shows the Welcome window 1.5 s
    after start and gives it the keyboard, whatever window a test is using then.'''
    folder = desktop.path('config', 'Stayvant')
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, 'settings.json'), 'w') as file:
        json.dump({'format': 1, 'values': {'welcomeShown': {'bool': True}}}, file)


def qml_warnings(app):
    '''The warnings QML printed while the program ran (failed bindings, binding and polish loops).'''
    return [line for line in app.log().splitlines()
            if re.search(r'qrc:/|\.qml:\d|[Bb]inding loop|polish\(\) loop', line)]


def free_port():
    with socket.socket() as probe:
        probe.bind(('127.0.0.1', 0))
        return probe.getsockname()[1]


class SystemServices:
    '''A system bus of the desktop's own with logind's mock on it, and the portal's mock on the
    desktop's session bus: the real sleep inhibitor of the application reaches them.'''

    def __init__(self, desktop):
        self.desktop = desktop
        folder = desktop.path('system-bus')
        os.makedirs(folder, mode=0o700)
        config = os.path.join(folder, 'bus.conf')
        with open(config, 'w') as file:
            file.write(_SYSTEM_BUS.format(folder=folder))
        daemon = desktop._spawn(['dbus-daemon', '--config-file=' + config, '--nofork', '--print-address=1'],
                                'system-bus', stdout=subprocess.PIPE)
        self.address = daemon.stdout.readline().decode().strip()
        if not self.address:
            raise AssertionError('the private system bus gave no address')
        desktop.start_mock('logind', 'logind', 'org.freedesktop.login1', system_bus=self.address)
        desktop.start_mock(PORTAL, 'portal', 'org.freedesktop.portal.Desktop')

    def environment(self):
        return {'DBUS_SYSTEM_BUS_ADDRESS': self.address}

    def _call(self, destination, path, method):
        result = subprocess.run(['dbus-send', '--bus=' + self.address, '--print-reply', '--dest=' + destination,
                                 path, method], capture_output=True, timeout=30)
        if result.returncode != 0:
            raise AssertionError(f'{method} failed: {result.stderr.decode().strip()}')
        return result.stdout.decode()

    def inhibitors(self, who='Stayvant'):
        '''How many inhibitors logind lists for the program.'''
        reply = self._call('org.freedesktop.login1', '/org/freedesktop/login1',
                           'org.freedesktop.login1.Manager.ListInhibitors')
        return reply.count(f'string "{who}"')


class SettingsUser:
    '''Acts in the settings window of app as a user does, and checks the outcome.'''

    def __init__(self, test, desktop, app, shots):
        self.test = test
        self.desktop = desktop
        self.app = app
        self.shots = shots

    def control(self, name):
        '''The control named name, not the label beside it.'''
        return wait_until(lambda: next((a for a in self.app.find_all(name=name) if a.getRoleName() != 'label'), None),
                          f'a control named {name!r}')

    def shows(self, name):
        return any(a.name == name for a in self.app.find_all())

    def general(self, program):
        '''Open at login writes the autostart entry for program; "Keep it awake anyway" removes the
        threshold picker and is stored.'''
        entry = self.desktop.path('config', 'autostart', 'stayvant.desktop')
        self.test.assertFalse(os.path.exists(entry))
        self.desktop.click(self.control(english('settings.launchAtLogin')))
        wait_until(lambda: os.path.exists(entry), 'the autostart entry')
        wait_until(lambda: self.control(english('settings.launchAtLogin')).getState().contains(
            self.desktop.pyatspi.STATE_CHECKED), 'the switch to show the entry')
        with open(entry) as file:
            self.test.assertIn(f'Exec="{os.path.realpath(program)}" --launched-at-login', file.read())

        threshold = english('settings.battery.threshold')
        self.control(threshold)
        self.desktop.click(self.control(english('settings.battery.policy')))
        self.desktop.key('Down', 'Return')
        settings = self.desktop.path('config', 'Stayvant', 'settings.json')

        def stored():
            try:
                with open(settings) as file:
                    return '"ignoreBattery"' in file.read()
            except OSError:
                return False
        wait_until(stored, 'settings.json to hold the policy')
        wait_until(lambda: not any(a.name == threshold and a.getRoleName() == 'combo box' for a in self.app.find_all()),
                   'the threshold picker to go')
        self.desktop.screenshot(os.path.join(self.shots, 'general.png'), self.app.find('frame'))

    def verification(self, services, port):
        '''Send Test Signal holds a real inhibitor; the stop command shown releases it; Return takes
        it again, and the start command keeps it.'''
        active, inactive = english('verification.active'), english('verification.inactive')
        held = re.compile('^' + re.escape(english('verification.assertion.held')).replace('%@', r'\d+') + '$')
        not_held = english('verification.assertion.notHeld')
        wait_until(lambda: self.shows(inactive) and self.shows(not_held), 'the rows before any signal')
        self.test.assertEqual(services.inhibitors(), 0)

        self.desktop.click(self.control(english('verification.sendStart')))
        wait_until(lambda: self.shows(active) and any(held.match(a.name or '') for a in self.app.find_all()),
                   'Active and Held')
        wait_until(lambda: services.inhibitors() == 1, 'logind to list the inhibitor')
        self.test.assertIn(f'127.0.0.1:{port}', [a.name for a in self.app.find_all()])
        self.desktop.screenshot(os.path.join(self.shots, 'verification-held.png'), self.app.find('frame'))

        commands = [a.name for a in self.app.find_all() if (a.name or '').startswith('echo ')]
        self.test.assertEqual(len(commands), 2, commands)
        self.test.assertTrue(all(f'127.0.0.1:{port}/' in c for c in commands), commands)
        stop = next(c for c in commands if '/stop ' in c)
        start = next(c for c in commands if '/start ' in c)
        subprocess.run(['bash', '-c', stop], check=True, timeout=30)
        wait_until(lambda: self.shows(inactive) and self.shows(not_held), 'Inactive and Not held')
        wait_until(lambda: services.inhibitors() == 0, 'the inhibitor to go')

        self.app.activate()
        self.desktop.key('Return')
        wait_until(lambda: self.shows(active), 'Return to send the test signal')
        wait_until(lambda: services.inhibitors() == 1, 'the inhibitor again')
        subprocess.run(['bash', '-c', start], check=True, timeout=30)
        self.test.assertTrue(self.shows(active))
        self.test.assertEqual(services.inhibitors(), 1)
