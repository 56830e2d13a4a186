"""The install tree and the Debian package of the Release build (scripts/package.sh --test).

Checked with the tools that read these files on a user's machine: desktop-file-validate, systemd,
xmllint with polkit's DTD, man, lintian, dpkg and apt. Nothing here is skipped: a missing build or
tool fails with the reason.
"""

import glob
import json
import os
import re
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.request

SOURCE = os.environ.get('STAYVANT_SOURCE_DIR', '')
RELEASE = os.environ.get('STAYVANT_RELEASE_BUILD', '')
VERSION = os.environ.get('STAYVANT_VERSION', '')
HERE = os.path.dirname(os.path.abspath(__file__))
HELPER = '/usr/libexec/stayvant/VantorelLidHelper'


def run(*command, check=True, **options):
    result = subprocess.run(command, capture_output=True, text=True, **options)
    if check and result.returncode != 0:
        raise AssertionError(f'{command[0]} failed ({result.returncode}): {result.stdout}{result.stderr}')
    return result


def expected_files():
    """The committed list: "mode path" per file, modes in octal."""
    with open(os.path.join(HERE, 'installed-files.txt'), encoding='utf-8') as listing:
        return sorted(line.strip() for line in listing if line.strip() and not line.startswith('#'))


def tree_files(root):
    found = []
    for folder, _, names in os.walk(root):
        for name in names:
            path = os.path.join(folder, name)
            mode = stat.S_IMODE(os.lstat(path).st_mode)
            found.append(f'{mode:04o} {os.path.relpath(path, root)}')
    return sorted(found)


def desktop_keys(path, group='Desktop Entry'):
    keys, current = {}, None
    with open(path, encoding='utf-8') as entry:
        for line in entry:
            line = line.rstrip('\n')
            if line.startswith('['):
                current = line.strip('[]')
            elif '=' in line and not line.startswith('#'):
                name, value = line.split('=', 1)
                keys.setdefault(current, {})[name.strip()] = value.strip()
    return keys


def package_file():
    found = glob.glob(os.path.join(RELEASE, 'stayvant_*.deb'))
    if len(found) != 1:
        raise AssertionError(f'expected one package in {RELEASE} (run scripts/package.sh --test), found {found}')
    return found[0]


class Fixture(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        for tool in ('cmake', 'desktop-file-validate', 'systemd-analyze', 'xmllint', 'man', 'lintian',
                     'dpkg-deb', 'apt-get', 'dpkg-query'):
            if not shutil.which(tool):
                raise AssertionError(f'{tool} is missing: scripts/install-deps.sh installs it')
        if not os.path.isfile(os.path.join(RELEASE, 'CMakeCache.txt')):
            raise AssertionError(f'no Release build at {RELEASE}: run scripts/package.sh --test')
        cls.temporary = tempfile.TemporaryDirectory(prefix='stayvant-package-')
        cls.root = os.path.join(cls.temporary.name, 'destdir')
        run('cmake', '--install', RELEASE, env=dict(os.environ, DESTDIR=cls.root))

    @classmethod
    def tearDownClass(cls):
        cls.temporary.cleanup()


class InstallLayout(Fixture):
    def test_the_tree_holds_the_listed_files_with_their_modes(self):
        self.assertEqual(tree_files(self.root), expected_files())

    def test_desktop_entries_validate_and_name_the_program_and_its_actions(self):
        entries = glob.glob(os.path.join(self.root, 'usr/share/applications/*.desktop'))
        self.assertTrue(entries)
        for entry in entries:
            result = run('desktop-file-validate', entry, check=False)
            complaints = result.stdout + result.stderr
            # Hints are advice; errors and warnings are faults.
            self.assertEqual(result.returncode, 0, complaints)
            self.assertNotRegex(complaints, r'(error|warning):', entry)
            for group, keys in desktop_keys(entry).items():
                if 'Exec' in keys:
                    self.assertEqual(keys['Exec'].split()[0], 'Stayvant', f'{entry} [{group}]')
            self.assertEqual(desktop_keys(entry)['Desktop Entry']['Icon'], 'stayvant')

    def test_the_lid_helper_unit_verifies_and_both_starters_name_the_installed_helper(self):
        helper = os.path.join(self.root, HELPER.lstrip('/'))
        self.assertTrue(os.access(helper, os.X_OK), helper)
        unit = glob.glob(os.path.join(self.root, '*/systemd/system/stayvant-lid-helper.service'))
        unit += glob.glob(os.path.join(self.root, 'usr/lib/systemd/system/stayvant-lid-helper.service'))
        self.assertEqual(len(unit), 1, unit)
        verify = run('systemd-analyze', 'verify', '--man=no', '--recursive-errors=no', f'--root={self.root}',
                     'stayvant-lid-helper.service', check=False)
        self.assertEqual(verify.returncode, 0, verify.stdout + verify.stderr)
        with open(unit[0], encoding='utf-8') as text:
            starts = re.findall(r'^ExecStart=(.*)$', text.read(), re.M)
        self.assertEqual(starts, [HELPER])
        activation = os.path.join(self.root, 'usr/share/dbus-1/system-services/com.orsolin.vantorel.lidhelper.service')
        service = desktop_keys(activation, 'D-BUS Service')['D-BUS Service']
        self.assertEqual(service['Exec'], HELPER)
        self.assertEqual(service['SystemdService'], 'stayvant-lid-helper.service')

    def test_the_polkit_action_and_the_bus_policy_are_valid(self):
        action = os.path.join(self.root, 'usr/share/polkit-1/actions/com.orsolin.vantorel.lidhelper.policy')
        checked = run('xmllint', '--noout', '--dtdvalid', '/usr/share/polkit-1/policyconfig-1.dtd', action,
                      check=False)
        self.assertEqual(checked.returncode, 0, checked.stderr)
        policy = os.path.join(self.root, 'usr/share/dbus-1/system.d/com.orsolin.vantorel.lidhelper.conf')
        self.assertEqual(run('xmllint', '--noout', policy, check=False).returncode, 0)
        # The interface description is named after the one interface it describes, the one the policy opens.
        described = os.path.join(self.root, 'usr/share/dbus-1/interfaces/com.orsolin.vantorel.lidhelper.LidHelper.xml')
        names = run('xmllint', '--xpath', '//interface/@name', described).stdout.split()
        self.assertEqual(names, ['name="com.orsolin.vantorel.lidhelper.LidHelper"'])
        with open(policy, encoding='utf-8') as text:
            self.assertIn('send_interface="com.orsolin.vantorel.lidhelper.LidHelper"', text.read())

    def test_the_manual_page_renders_and_names_every_option(self):
        page = os.path.join(self.root, 'usr/share/man/man1/Stayvant.1.gz')
        rendered = run('man', '--warnings', '-l', page, env=dict(os.environ, MANWIDTH='80', LANG='C.UTF-8'))
        self.assertEqual(rendered.stderr, '')
        text = rendered.stdout.replace('\u2010', '-').replace('\u2011', '-')
        text = re.sub(r'-\n\s*', '-', text)
        for option in program_options(self.root):
            # An option with a value (--action=settings): the option and each value it is given.
            for part in option.split('=', 1) if '=' in option else [option]:
                self.assertIn(part, text, f'the manual page does not name {part} of {option}')


def program_options(root):
    """The options the program takes: those its sources spell out and those its launchers pass."""
    options = set()
    sources = glob.glob(os.path.join(SOURCE, 'Stayvant', '*.cpp')) + glob.glob(os.path.join(SOURCE, 'Stayvant', '*.h'))
    sources.append(os.path.join(SOURCE, 'Platform', 'LoginItem.h'))
    for source in sources:
        with open(source, encoding='utf-8') as text:
            options.update(re.findall(r'"(--[a-z][a-z-]*)', text.read()))
    for entry in glob.glob(os.path.join(root, 'usr/share/applications/*.desktop')):
        for keys in desktop_keys(entry).values():
            if 'Exec' in keys:
                options.update(argument for argument in keys['Exec'].split()[1:] if argument.startswith('--'))
    if not options:
        raise AssertionError('no options found: the program would take none')
    return options


def control_fields(deb):
    fields, name = {}, None
    for line in run('dpkg-deb', '-f', deb).stdout.splitlines():
        if line.startswith(' ') and name:
            fields[name] += '\n' + line
        elif ':' in line:
            name, value = line.split(':', 1)
            fields[name] = value.strip()
        elif line.strip():
            raise AssertionError(f'not a control field: {line!r}')
    return fields


def qml_packages():
    """The Debian packages of the QML modules the views import, with what those import in turn."""
    qml = run('qtpaths6', '--query', 'QT_INSTALL_QML').stdout.strip()
    imports = set()
    for folder, _, names in os.walk(SOURCE):
        parts = os.path.relpath(folder, SOURCE).split(os.sep)
        if parts[0] in ('build', '.git') or 'node_modules' in parts:
            continue
        for name in names:
            if name.endswith('.qml'):
                with open(os.path.join(folder, name), encoding='utf-8') as text:
                    imports.update(re.findall(r'^import\s+([A-Za-z][\w.]*)', text.read(), re.M))
    pending, seen, packages = sorted(imports), set(), set()
    while pending:
        module = pending.pop()
        if module in seen or module.startswith('Stayvant'):
            continue
        seen.add(module)
        qmldir = os.path.join(qml, *module.split('.'), 'qmldir')
        if not os.path.exists(qmldir):
            raise AssertionError(f'the QML module {module} is not installed here ({qmldir})')
        owner = run('dpkg-query', '-S', qmldir).stdout.split(':', 1)[0]
        packages.add(owner)
        with open(qmldir, encoding='utf-8') as text:
            for line in text:
                words = line.split()
                if words[:1] == ['import'] or words[:2] == ['default', 'import'] or words[:1] == ['depends']:
                    pending.append(words[words.index('import') + 1 if 'import' in words else 1])
    return packages


class DebianPackage(Fixture):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.deb = package_file()
        cls.fields = control_fields(cls.deb)

    def test_the_file_name_and_control_fields(self):
        arch = run('dpkg', '--print-architecture').stdout.strip()
        self.assertEqual(os.path.basename(self.deb), f'stayvant_{VERSION}_{arch}.deb')
        expected = {'Package': 'stayvant', 'Version': VERSION, 'Architecture': arch,
                    'Maintainer': 'Stayvant developers <developers@stayvant.app>', 'Recommends': 'polkitd, qt6-wayland'}
        self.assertEqual({name: self.fields.get(name) for name in expected}, expected)
        summary, *extended = self.fields['Description'].splitlines()
        self.assertEqual(summary, 'keep the computer awake while AI coding agents work')
        self.assertGreater(len(extended), 2, 'the description needs an extended part')
        self.assertTrue(all(line.startswith(' ') and line[1:2] != ' ' for line in extended), extended)
        self.assertIn(' .', extended, 'paragraphs are separated by " ."')

    def test_depends_on_what_it_links_and_what_qt_loads_at_run_time(self):
        depends = {re.split(r'[\s(]', item.strip())[0] for item in self.fields['Depends'].split(',')}
        wanted = {'libqt6core6', 'libqt6quick6', 'libicu72', 'libqt6svg6', 'qt6-qpa-plugins',
                  'fonts-noto-color-emoji'} | qml_packages()
        self.assertEqual(wanted - depends, set())

    def test_holds_the_installed_tree(self):
        listed = []
        for line in run('dpkg-deb', '-c', self.deb).stdout.splitlines():
            permissions, *_, path = line.split(None, 5)
            if permissions.startswith('d'):
                continue
            mode = 0
            for index, flag in enumerate(permissions[1:]):
                if flag != '-':
                    mode |= 1 << (8 - index)
            listed.append(f'{mode:04o} {path.removeprefix("./")}')
        self.assertEqual(sorted(listed), expected_files())

    def test_depends_on_the_programs_the_written_commands_call(self):
        # The hook commands and the shell function ignore a failed post: a missing program would
        # keep nothing awake, silently.
        programs = set()
        for source in ('Core/Integrations/HookCommand.cpp', 'Core/Listener/TerminalEndpoint.cpp'):
            with open(os.path.join(SOURCE, source), encoding='utf-8') as text:
                programs.update(re.findall(r'(/(?:usr/)?s?bin/[\w.+-]+)', text.read()))
        self.assertIn('/usr/bin/curl', programs)
        depends = {re.split(r'[\s(]', item.strip())[0] for item in self.fields['Depends'].split(',')}
        for program in sorted(programs):
            owner = run('dpkg-query', '-S', program).stdout.split(':', 1)[0]
            self.assertIn(owner, depends, f'{program} comes from {owner}')

    def test_lintian_finds_no_error_or_warning_and_the_binaries_are_hardened(self):
        result = run('lintian', '--fail-on', 'error,warning', '--display-info', '--tag-display-limit', '0',
                     self.deb, check=False)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertNotRegex(result.stdout, r'hardening-', result.stdout)

    def test_apt_can_install_it(self):
        result = run('apt-get', 'install', '--simulate', '--no-install-recommends', self.deb, check=False,
                     env=dict(os.environ, LANG='C'))
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertRegex(result.stdout, r'(?m)^Inst stayvant |stayvant is already the newest')

    def unpacked_program(self, name):
        '''The package unpacked into a folder of its own, the program's path in it and an environment
        with a home and runtime folder of its own.'''
        folder = os.path.join(self.temporary.name, name)
        unpacked = os.path.join(folder, 'unpacked')
        os.makedirs(folder)
        run('dpkg-deb', '-x', self.deb, unpacked)
        home = os.path.join(folder, 'home')
        os.makedirs(home)
        runtime = os.path.join(folder, 'run')
        os.makedirs(runtime, mode=0o700)
        environment = {'PATH': os.environ.get('PATH', '/usr/bin:/bin'), 'HOME': home,
                       'XDG_CONFIG_HOME': os.path.join(home, '.config'), 'XDG_RUNTIME_DIR': runtime,
                       'LANG': 'C.UTF-8', 'DBUS_SESSION_BUS_ADDRESS': 'unix:path=/nonexistent',
                       'DBUS_SYSTEM_BUS_ADDRESS': 'unix:path=/nonexistent'}
        # Running copies know each other by the program's name: this one gets a name of its own, so
        # a Stayvant running on this machine neither stops it nor is disturbed.
        program = os.path.join(unpacked, 'usr/bin', f'Stayvant-{name}-{os.getpid()}')
        os.link(os.path.join(unpacked, 'usr/bin/Stayvant'), program)
        return program, environment

    def test_the_packed_program_answers_a_hook_and_ends_on_sigterm(self):
        program, environment = self.unpacked_program('headless')
        app = subprocess.Popen([program], env=environment,
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        # It says where it listens; a program that never does is stopped after a minute.
        watchdog = threading.Timer(60, app.kill)
        watchdog.start()
        try:
            port = None
            for line in app.stdout:
                sys.stderr.write(line.decode(errors='replace'))
                found = re.search(rb'listening on 127\.0\.0\.1:(\d+)', line)
                if found:
                    port = int(found.group(1))
                    break
            watchdog.cancel()
            self.assertIsNotNone(port, 'the packed program did not listen')
            body = json.dumps({'session_id': 'package', 'hook_event_name': 'UserPromptSubmit', 'cwd': '/tmp'})
            request = urllib.request.Request(f'http://127.0.0.1:{port}/vantorel/v1/claude/UserPromptSubmit',
                                             data=body.encode(), method='POST',
                                             headers={'Content-Type': 'application/json'})
            with urllib.request.urlopen(request, timeout=10) as answer:
                status = answer.status
            self.assertEqual(status, 204, 'no answer from the packed program')
            app.send_signal(signal.SIGTERM)
            self.assertEqual(app.wait(timeout=30), 0)
        finally:
            watchdog.cancel()
            if app.poll() is None:
                app.kill()
            output = app.communicate()[0].decode(errors='replace')
            if output:
                sys.stderr.write(output)


    def test_the_packed_program_on_a_display_loads_its_view_module(self):
        if not shutil.which('Xvfb'):
            raise AssertionError('Xvfb is missing: scripts/install-deps.sh installs it')
        program, environment = self.unpacked_program('shown')
        module = os.path.realpath(os.path.join(os.path.dirname(program), '../lib/stayvant/stayvant-views.so'))
        read, write = os.pipe()
        xvfb = subprocess.Popen(['Xvfb', '-displayfd', str(write), '-screen', '0', '1280x800x24', '-nolisten', 'tcp'],
                                pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write)
        app = None
        try:
            with os.fdopen(read) as display:
                number = display.readline().strip()
            self.assertTrue(number, 'Xvfb gave no display')
            environment.update(DISPLAY=f':{number}', QT_QPA_PLATFORM='xcb')
            app = subprocess.Popen([program], env=environment, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
            deadline = time.monotonic() + 30
            while module not in open(f'/proc/{app.pid}/maps').read():
                self.assertIsNone(app.poll(), 'the packed program ended')
                self.assertLess(time.monotonic(), deadline, f'the packed program did not load {module}')
                time.sleep(0.1)
            app.send_signal(signal.SIGTERM)
            self.assertEqual(app.wait(timeout=30), 0)
            self.assertNotIn('cannot load its windows', app.stderr.read().decode(errors='replace'))
        finally:
            if app and app.poll() is None:
                app.kill()
                app.wait()
            xvfb.kill()
            xvfb.wait()


if __name__ == '__main__':
    unittest.main(verbosity=2)
