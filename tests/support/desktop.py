'''A real, private desktop for end-to-end tests of the windows.

Desktop() starts an X server of its own (Xvfb picks a free display with -displayfd), openbox with
screen margins like a panel's, a private session bus, the accessibility bus and, unless asked not
to, a StatusNotifierWatcher stand-in (the tray host). Programs launched on it run on xcb with
accessibility on and a temporary HOME. Accessibles are found by role and name through AT-SPI; input
is real (xdotool); screenshots come from ImageMagick. Every process is ended on exit, also when a
test fails. See README.md beside this file.

Runs under /usr/bin/python3 (pyatspi and dbus-python are Debian's). One Desktop per test process:
the accessibility library binds to the first accessibility bus it meets.
'''

import ctypes
import fcntl
import glob
import os
import re
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

SUPPORT_DIR = os.path.dirname(os.path.abspath(__file__))
SCREEN = (1280, 800)
# Margins a panel would reserve; windows' available area is what remains.
MARGINS = {'top': 30, 'bottom': 40, 'left': 0, 'right': 0}
TIMEOUT = 30.0
POLL = 0.05
TOOLS = ['Xvfb', 'openbox', 'dbus-daemon', 'xdotool', 'xprop', 'xev', 'xwininfo', 'xclip', 'import']
# Real tray hosts, as a panel along the top of the screen in PANEL_COLOUR with only its tray:
# LXQt's (a Qt program; it reads the icon's menu with the dbusmenu client library KDE's tray uses)
# and Xfce's (its systray plugin, GTK, in a wrapper process of its own).
PANELS = ('lxqt-panel', 'xfce4-panel')
PANEL_HEIGHT = 30
PANEL_COLOUR = (0x33, 0x66, 0x99)
TRAY_ICON_SIZE = 22
XFCONFD = '/usr/lib/*/xfce4/xfconf/xfconfd'
AT_SPI_BUS_LAUNCHER = '/usr/libexec/at-spi-bus-launcher'
# The application stands down, behind a modal alert, when an older copy of it runs anywhere for this
# user: every desktop of this machine takes turns at running it, across checkouts too.
APPLICATION = 'Stayvant'
APPLICATION_LOCK = os.path.join(tempfile.gettempdir(), 'stayvant-desktop-tests-application.lock')
APPLICATION_TURN_TIMEOUT = 240.0
APPLICATION_QUIET = 1.0

_libc = ctypes.CDLL(None, use_errno=True)
_PR_SET_PDEATHSIG = 1
_in_use = False
# The desktop of this test process while it runs: a failing test reports what it showed.
_current = None


class DesktopError(AssertionError):
    '''The desktop could not be set up or an expected condition did not come: the test fails.'''


def wait_until(condition, what, timeout=TIMEOUT):
    '''Polls condition() until it returns a true value, which is returned; fails naming what.'''
    deadline = time.monotonic() + timeout
    last_error = None
    while True:
        try:
            value = condition()
            if value:
                return value
        except DesktopError:
            raise
        except Exception as error:  # the condition may not be ready to be asked yet
            last_error = error
        if time.monotonic() > deadline:
            detail = f' (last error: {last_error!r})' if last_error else ''
            raise DesktopError(f'timed out after {timeout:g} s waiting for {what}{detail}')
        time.sleep(POLL)


def listening_ports(pid):
    '''TCP ports a process listens on (its LISTEN sockets in the kernel's tables).'''
    inodes = set()
    try:
        for fd in os.listdir(f'/proc/{pid}/fd'):
            try:
                target = os.readlink(f'/proc/{pid}/fd/{fd}')
            except OSError:
                continue
            if target.startswith('socket:['):
                inodes.add(target[8:-1])
    except OSError:
        return set()
    ports = set()
    for table in ('/proc/net/tcp', '/proc/net/tcp6'):
        with open(table) as lines:
            next(lines)
            for line in lines:
                fields = line.split()
                if fields[3] == '0A' and fields[9] in inodes:
                    ports.add(int(fields[1].rsplit(':', 1)[1], 16))
    return ports


VIEW_MODULE = 'stayvant-views.so'


def application_program():
    '''The application the tests run: STAYVANT_PROGRAM when set (the Release build users get), else
    the one of the build the tests belong to.'''
    return os.environ.get('STAYVANT_PROGRAM') or os.path.join(os.environ.get('STAYVANT_BINARY_DIR', ''),
                                                              'Stayvant', 'Stayvant')


def place_program(built, target):
    '''Places the built program at target (hard-linked where it can be) with its view module beside
    it: a copy without the module finds no windows to show and runs headless.'''
    module = os.path.join(os.path.dirname(built), VIEW_MODULE)
    for source, destination in ((built, target), (module, os.path.join(os.path.dirname(target), VIEW_MODULE))):
        if not os.path.exists(source):
            raise AssertionError(f'not built: {source}')
        try:
            os.link(source, destination)
        except OSError:
            shutil.copy2(source, destination)
    return target


def _child_setup():
    # Own process group, so teardown reaches grandchildren; killed if the test process dies.
    os.setsid()
    _libc.prctl(_PR_SET_PDEATHSIG, signal.SIGKILL)


def _end_group(process, grace=5.0):
    if process is None or process.returncode is not None and not _group_alive(process.pid):
        return
    for sig, wait in ((signal.SIGTERM, grace), (signal.SIGKILL, grace)):
        try:
            os.killpg(process.pid, sig)
        except ProcessLookupError:
            pass
        try:
            process.wait(timeout=wait)
        except subprocess.TimeoutExpired:
            continue
        deadline = time.monotonic() + wait
        while _group_alive(process.pid) and time.monotonic() < deadline:
            time.sleep(POLL)
        if not _group_alive(process.pid):
            return


def window_of(accessible):
    '''The frame, dialog or window straight below the accessible's application that holds it.'''
    top = accessible
    while top.parent is not None and top.parent.getRoleName() != 'application':
        top = top.parent
    return top


def _main_thread(pid):
    '''For a failure's report: where a running process's main thread is (gdb attaches to it first).'''
    try:
        trace = subprocess.run(['gdb', '-batch', '-nx', '-p', str(pid), '-ex', 'bt 30'],
                               capture_output=True, timeout=60, stdin=subprocess.DEVNULL)
    except (OSError, subprocess.TimeoutExpired) as error:
        return [f'(its main thread unread: {error!r})']
    frames = [line for line in trace.stdout.decode('utf-8', 'replace').splitlines() if line.startswith('#')]
    return ['its main thread:'] + [f'  {frame}' for frame in frames or ['(gdb read no frames)']]


def _group_alive(pgid):
    try:
        os.killpg(pgid, 0)
        return True
    except ProcessLookupError:
        return False
    except PermissionError:
        return True


class App:
    '''A program launched on the desktop. stop() ends it (SIGTERM) and returns its exit code.'''

    def __init__(self, desktop, process, name, log_path):
        self.desktop = desktop
        self.process = process
        self.name = name
        self.log_path = log_path

    @property
    def pid(self):
        return self.process.pid

    def running(self):
        return self.process.poll() is None

    def log(self):
        with open(self.log_path, 'rb') as log:
            return log.read().decode('utf-8', 'replace')

    def listening_ports(self):
        '''TCP ports the program listens on.'''
        return listening_ports(self.pid)

    def wait_for_output(self, text, timeout=TIMEOUT):
        '''Waits until the program has written text (standard output or error).'''
        wait_until(lambda: text in self.log() or self.check_running() and False, f'{text!r} from {self.name}', timeout)

    def state(self):
        '''For a failure's report: the end of the program's output and, while it runs, where its
        main thread is (gdb attaches to the main thread first): a thread stuck in a call shows there.'''
        if not self.running():
            return [f'{self.name} ended with {self.process.returncode}: {_excerpt(self.log())}']
        output = self.log().splitlines()[-15:]
        lines = [f'{self.name} (pid {self.pid}) runs; the end of its output:'] + [f'  {line}' for line in output]
        return lines + _main_thread(self.pid)

    def check_running(self):
        '''Fails at once, with the program's last output, when it has ended.'''
        if not self.running():
            raise DesktopError(f'{self.name} ended with {self.process.returncode}: {_excerpt(self.log())}')
        return True

    def close(self, timeout=TIMEOUT):
        '''Closes the program's window as a user does (Alt+F4) and returns its exit code.'''
        self.activate(timeout)
        self.desktop.key('alt+F4')
        return self.wait(timeout)

    def wait(self, timeout=TIMEOUT):
        '''Waits for the program to end by itself; returns its exit code.'''
        try:
            code = self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            raise DesktopError(f'{self.name} still running after {timeout:g} s')
        _end_group(self.process)
        return code

    def stop(self, timeout=TIMEOUT):
        if self.running():
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(timeout=timeout)
            except subprocess.TimeoutExpired:
                _end_group(self.process)
                raise DesktopError(f'{self.name} did not end within {timeout:g} s of SIGTERM')
        _end_group(self.process)
        return self.process.returncode

    def accessible(self, timeout=TIMEOUT):
        '''The program's application object in the accessibility tree.'''
        return self.desktop.application(self.pid, timeout, alive=self.check_running)

    def find(self, role=None, name=None, timeout=TIMEOUT, showing=True):
        '''The first accessible below the program with this role name and name (str, regex or callable).'''
        return self.desktop.find(self.accessible(timeout), role, name, timeout, showing)

    def find_all(self, role=None, name=None, showing=True):
        return self.desktop.find_all(self.accessible(), role, name, showing)

    def windows(self, timeout=TIMEOUT):
        '''X window ids of the program's visible windows, once there is one.'''
        def visible():
            out = self.desktop.run(['xdotool', 'search', '--onlyvisible', '--pid', str(self.pid)], check=False)
            return [int(w) for w in out.split()]
        return wait_until(visible, f'a visible window of {self.name}', timeout)

    def resize(self, width, height, timeout=TIMEOUT):
        '''Resizes the program's first window (its client area) as a user would, waiting for it.'''
        window = self.windows(timeout)[0]
        self.desktop.run(['xdotool', 'windowsize', str(window), str(width), str(height)])
        wait_until(lambda: self.desktop.extents(self.find('frame'))[2:] == (width, height),
                   f'the window of {self.name} to be {width}x{height}', timeout)

    def activate(self, timeout=TIMEOUT):
        '''Raises and focuses the program's first window, waiting until it has the focus.'''
        window = self.windows(timeout)[0]
        self.desktop.run(['xdotool', 'windowactivate', str(window)], check=False)
        wait_until(lambda: self.desktop.run(['xdotool', 'getwindowfocus'], check=False).strip() == str(window),
                   f'focus on the window of {self.name}', timeout)
        return window


class Desktop:
    '''with Desktop(tray_host=True) as desktop: app = desktop.launch([...]) ...

    tray_host: True for the StatusNotifierWatcher stand-in, a name of PANELS for that panel, False
    for none.'''

    def __init__(self, tray_host=True, screen=SCREEN):
        self.tray_host = tray_host
        self.screen = screen
        self.display = None
        self.session_bus = None
        self.accessibility_bus = None
        self._processes = []
        self._apps = []
        self._window_manager = None
        self._watcher = None
        self._folder = None
        self._pyatspi = None
        self._application_lock = None

    # Set-up and teardown

    def __enter__(self):
        try:
            self.start()
        except BaseException:
            self.stop()
            raise
        return self

    def __exit__(self, *_):
        self.stop()

    def start(self):
        global _in_use
        if _in_use:
            raise DesktopError('one Desktop per test process: the accessibility library keeps its first bus')
        _in_use = True
        missing = [tool for tool in TOOLS if shutil.which(tool) is None]
        missing += [path for path in (AT_SPI_BUS_LAUNCHER,) if not os.access(path, os.X_OK)]
        if missing:
            raise DesktopError('missing on this machine: ' + ', '.join(missing) + ' (run scripts/install-deps.sh)')
        self._folder = tempfile.mkdtemp(prefix='stayvant-desktop-')
        for sub in ('home', 'config', 'data', 'cache', 'state', 'runtime', 'logs'):
            os.makedirs(self.path(sub), mode=0o700)
        _became_current(self)
        self._start_x()
        self._start_window_manager()
        self._start_session_bus()
        self._start_accessibility_bus()
        if self.tray_host:
            self.start_tray_host()

    def stop(self):
        '''Ends every program and service, newest first, and removes the temporary folder.'''
        global _current
        if _current is self:
            _current = None
        for app in reversed(self._apps):
            _end_group(app.process)
        self._apps.clear()
        self.stop_tray_host()
        for process in reversed(self._processes):
            _end_group(process)
        self._processes.clear()
        if self._folder:
            shutil.rmtree(self._folder, ignore_errors=True)
            self._folder = None
        if self._application_lock is not None:
            self._application_lock.close()
            self._application_lock = None

    def processes(self):
        '''Process ids of everything this desktop started, their own children included.'''
        groups = {p.pid for p in self._processes} | {a.pid for a in self._apps}
        return [pid for pid, fields in _process_stats() if int(fields[2]) in groups and fields[0] != 'Z']

    def path(self, *parts):
        return os.path.join(self._folder, *parts)

    def environment(self, extra=None):
        '''The environment of a program on this desktop: its display and buses, a temporary HOME.'''
        env = {k: v for k, v in os.environ.items()
               if not k.startswith(('DBUS_', 'XDG_', 'WAYLAND_', 'QT_', 'AT_SPI_', 'LC_'))
               and k not in ('DISPLAY', 'XAUTHORITY', 'LANGUAGE')}
        env.update({
            'DISPLAY': self.display,
            'HOME': self.path('home'),
            'XDG_CONFIG_HOME': self.path('config'),
            'XDG_DATA_HOME': self.path('data'),
            'XDG_CACHE_HOME': self.path('cache'),
            'XDG_STATE_HOME': self.path('state'),
            'XDG_RUNTIME_DIR': self.path('runtime'),
            # No system bus: a test never reaches the machine's own services (power, login).
            'DBUS_SYSTEM_BUS_ADDRESS': 'unix:path=' + self.path('no-system-bus'),
            'GSETTINGS_BACKEND': 'memory',
            'NO_AT_BRIDGE': '1',
            'LANG': 'en_US.UTF-8',
        })
        if self.session_bus:
            env['DBUS_SESSION_BUS_ADDRESS'] = self.session_bus
        env.update(extra or {})
        return env

    def _spawn(self, argv, name, env=None, **kwargs):
        log = open(self.path('logs', name + '.log'), 'wb')
        try:
            process = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=kwargs.pop('stdout', log), stderr=log,
                                       env=env or self.environment(), preexec_fn=_child_setup, **kwargs)
        except OSError as error:
            raise DesktopError(f'cannot start {argv[0]}: {error}') from error
        finally:
            log.close()
        self._processes.append(process)
        return process

    def _log(self, name):
        try:
            with open(self.path('logs', name + '.log'), 'rb') as log:
                return log.read().decode('utf-8', 'replace').strip()[-2000:]
        except OSError:
            return ''

    def _start_x(self):
        read_end, write_end = os.pipe()
        width, height = self.screen
        env = {k: v for k, v in os.environ.items() if k not in ('DISPLAY',)}
        self._spawn(['Xvfb', '-displayfd', str(write_end), '-screen', '0', f'{width}x{height}x24',
                    '-nolisten', 'tcp', '-noreset'], 'xvfb', env=env, pass_fds=(write_end,))
        os.close(write_end)
        with os.fdopen(read_end, 'rb') as reader:
            number = reader.readline().strip()
        if not number.isdigit():
            raise DesktopError('Xvfb gave no display number: ' + self._log('xvfb'))
        self.display = ':' + number.decode()
        wait_until(lambda: self.run(['xprop', '-root', '_NET_NONEXISTENT'], check=False, capture_errors=True) is not None,
                   'the X server')

    def _start_window_manager(self):
        rc = self.path('openbox-rc.xml')
        with open(rc, 'w') as file:
            file.write(_openbox_rc())
        self._window_manager = self._spawn(['openbox', '--config-file', rc], 'openbox', env=self.environment())
        wait_until(lambda: 'window id' in self.run(['xprop', '-root', '_NET_SUPPORTING_WM_CHECK'], check=False),
                   'openbox to manage the screen')
        self._wait_for_window_manager_loop()
        # The pointer starts mid-screen, where new windows are centred: out of the way, so nothing
        # is hovered before a test points at it.
        self.run(['xdotool', 'mousemove', '--sync', '0', '0'])

    def _wait_for_window_manager_loop(self):
        '''openbox takes the screen before the rest of its start-up, and what it reads meanwhile it
        handles only once a later request wakes it: a window mapped then stays unmapped until
        something else happens. So a window of our own must be managed before any program starts;
        a request that changes nothing (the current desktop) wakes openbox until it is.'''
        probe = subprocess.Popen(['xev', '-name', 'desktop-probe'], env=self.environment(),
                                 stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)

        def client_list():
            out = self.run(['xprop', '-root', '_NET_CLIENT_LIST'], check=False)
            return {int(w, 16) for w in re.findall(r'0x[0-9a-f]+', out)}

        def managed():
            if probe.poll() is not None:
                raise DesktopError(f'xev ended with {probe.returncode}: {probe.stderr.read().decode().strip()}')
            self.run(['xdotool', 'set_desktop', '0'], check=False)
            ids = {int(w) for w in self.run(['xdotool', 'search', '--name', '^desktop-probe$'], check=False).split()}
            return bool(ids & client_list()) and ids
        try:
            ids = wait_until(managed, 'openbox to take a window once started')
        finally:
            probe.terminate()
            probe.wait()
        wait_until(lambda: not ids & client_list(), 'openbox to let the probe window go')

    def _start_session_bus(self):
        config = self.path('session-bus.conf')
        with open(config, 'w') as file:
            file.write(_bus_config(self.path('runtime')))
        process = self._spawn(['dbus-daemon', '--config-file=' + config, '--nofork', '--print-address=1'],
                              'session-bus', stdout=subprocess.PIPE)
        address = process.stdout.readline().decode().strip()
        process.stdout.close()
        if not address:
            raise DesktopError('the session bus gave no address: ' + self._log('session-bus'))
        self.session_bus = address

    def _start_accessibility_bus(self):
        self._spawn([AT_SPI_BUS_LAUNCHER, '--launch-immediately'], 'at-spi-bus-launcher')
        self.accessibility_bus = wait_until(self._ask_accessibility_address, 'the accessibility bus (org.a11y.Bus)')
        # This process's own AT-SPI client reads these when it first connects. Programs find the
        # bus through org.a11y.Bus instead: Qt 6.4 misses its own enabling when given the address.
        environment = self.environment()
        for key in ('DISPLAY', 'DBUS_SESSION_BUS_ADDRESS', 'GSETTINGS_BACKEND'):
            if key in environment:
                os.environ[key] = environment[key]
            else:
                os.environ.pop(key, None)
        os.environ['AT_SPI_BUS_ADDRESS'] = self.accessibility_bus

    def _ask_accessibility_address(self):
        out = self.run(['dbus-send', '--session', '--print-reply=literal', '--dest=org.a11y.Bus', '/org/a11y/bus',
                        'org.a11y.Bus.GetAddress'], check=False)
        address = out.strip()
        return address if address.startswith('unix:') else None

    def _ask_bus(self, method, *arguments, bus=None):
        '''The bus daemon's literal answer to method, on the session bus or the bus at the address
        bus; None when it gave none.'''
        return self.run(['dbus-send', '--bus=' + bus if bus else '--session', '--print-reply=literal',
                         '--dest=org.freedesktop.DBus', '/org/freedesktop/DBus', 'org.freedesktop.DBus.' + method,
                         *arguments], capture_errors=True)

    def has_name(self, name, bus=None):
        '''Whether a bus name is owned on the session bus, or on the bus at the address bus.'''
        return (self._ask_bus('NameHasOwner', 'string:' + name, bus=bus) or '').strip().endswith('true')

    def start_mock(self, template, name, bus_name, system_bus=None):
        '''Starts a python-dbusmock stand-in from template (a file, or one of dbusmock's own) on the
        session bus, or on the system bus at the address system_bus, and waits until it owns bus_name.
        One that ends first fails with its output; one still without its name at the timeout fails
        with where it was.'''
        argv = ['/usr/bin/python3', '-X', 'faulthandler', '-m', 'dbusmock', '--template', template]
        env = None
        if system_bus:
            argv.insert(-2, '--system')
            env = self.environment({'DBUS_SYSTEM_BUS_ADDRESS': system_bus})
        process = self._spawn(argv, name, env=env)

        def owned():
            if process.poll() is not None:
                raise DesktopError(f'the {name} stand-in ended with {process.returncode}: {self._log(name)}')
            return self.has_name(bus_name, system_bus)
        try:
            wait_until(owned, f'the {name} stand-in to own {bus_name}')
        except DesktopError as error:
            if process.poll() is not None:
                raise
            # faulthandler writes where each thread is on SIGABRT.
            process.send_signal(signal.SIGABRT)
            try:
                process.wait(5)
            except subprocess.TimeoutExpired:
                pass
            listed = self._ask_bus('ListNames', bus=system_bus)
            names = listed.split('[', 1)[-1].rsplit(']', 1)[0].split() if listed is not None else '(no answer)'
            raise DesktopError(f'{error}\nthe bus lists: {names}\n'
                               f'the stand-in was at:\n{self._log(name)}') from None
        return process

    def start_tray_host(self, host=None):
        '''Puts the StatusNotifierWatcher on the session bus: the stand-in, or the panel named by host
        (which becomes the desktop's tray host) or by tray_host. Qt decides once per process whether
        it has a tray, when it makes its first icon: start the host before such a program.'''
        if self._watcher is not None:
            return
        if host is not None:
            self.tray_host = host
        if self.tray_host in PANELS:
            self._start_panel(self.tray_host)
            return
        self._watcher = self.start_mock(os.path.join(SUPPORT_DIR, 'dbusmock', 'status_notifier_watcher.py'),
                                        'status-notifier-watcher', 'org.kde.StatusNotifierWatcher')

    def stop_tray_host(self):
        if self._watcher is not None:
            _end_group(self._watcher)
            self._processes.remove(self._watcher)
            self._watcher = None

    def _start_panel(self, name):
        missing = [tool for tool in (name,) if shutil.which(tool) is None]
        if name == 'xfce4-panel' and not glob.glob(XFCONFD):
            missing.append('xfconfd (xfconf)')
        if missing:
            raise DesktopError('missing on this machine: ' + ', '.join(missing) + ' (run scripts/install-deps.sh)')
        if name == 'lxqt-panel':
            _write(self.path('config', 'lxqt', 'panel.conf'), _lxqt_panel_conf())
            argv, env = ['lxqt-panel'], self.environment({'QT_QPA_PLATFORM': 'xcb'})
        else:
            # Its settings come from xfconfd, which the bus would start by activation elsewhere.
            _write(self.path('config', 'xfce4', 'xfconf', 'xfce-perchannel-xml', 'xfce4-panel.xml'),
                   _xfce_panel_channel())
            if not self.has_name('org.xfce.Xfconf'):
                self._spawn([glob.glob(XFCONFD)[0]], 'xfconfd')
                wait_until(lambda: self.has_name('org.xfce.Xfconf'), 'xfconfd')
            argv, env = ['xfce4-panel', '--disable-wm-check'], None
        self._watcher = self._spawn(argv, name, env=env)

        def drawn():
            if self._watcher.poll() is not None:
                raise DesktopError(f'{name} ended with {self._watcher.returncode}: {self._log(name)}')
            return self.has_name('org.kde.StatusNotifierWatcher') and self.pixels(1, 1, 1, 1).colour(0, 0) == PANEL_COLOUR
        wait_until(drawn, f'{name} on the screen with its StatusNotifierWatcher', 60)

    def tray_icons(self):
        '''Screen rectangles (x, y, width, height) of what the panel's tray shows, left to right.'''
        return icons_on_bar(self.pixels(0, 0, self.screen[0], PANEL_HEIGHT), PANEL_COLOUR)

    def pixels(self, x, y, width, height):
        '''The screen's pixels in a rectangle, now.'''
        result = subprocess.run(['import', '-window', 'root', '-crop', f'{width}x{height}+{x}+{y}', '+repage',
                                 '-depth', '8', 'ppm:-'], env=self.environment(), capture_output=True, timeout=TIMEOUT)
        if result.returncode != 0:
            raise DesktopError('import failed: ' + result.stderr.decode().strip())
        return Pixels(result.stdout)

    def top_windows(self):
        '''Ids of the mapped windows straight under the root: managed windows' frames, panels, and
        the popups (menus) that no window manager handles.'''
        return {int(w) for w in self.run(['xdotool', 'search', '--onlyvisible', '--maxdepth', '1', '--name', ''],
                                         check=False).split()}

    def window_named(self, title):
        '''Id of a shown window whose title is exactly title, or None.'''
        out = self.run(['xdotool', 'search', '--onlyvisible', '--name', f'^{re.escape(title)}$'], check=False)
        ids = [int(w) for w in out.split()]
        return ids[0] if ids else None

    def _windows_of(self, pid):
        '''Ids of every X window of a process, mapped or not (xdotool's --onlyvisible lists unmapped
        windows too when it searches by process).'''
        return [int(w) for w in self.run(['xdotool', 'search', '--pid', str(pid)], check=False).split()]

    def _window_info(self, window):
        '''xwininfo's fields of a window: its absolute place, size, map state, override-redirect.'''
        info = self.run(['xwininfo', '-id', str(window)], check=False)
        return dict(re.findall(r'^\s*(Absolute upper-left [XY]|Width|Height|Map State|Override Redirect State):\s*(\S+)',
                               info, re.M))

    def geometry(self, window):
        '''(x, y, width, height) of an X window on the screen; None once it is gone.'''
        out = self.run(['xdotool', 'getwindowgeometry', '--shell', str(window)], check=False)
        values = dict(line.split('=', 1) for line in out.split() if '=' in line)
        return tuple(int(values[key]) for key in ('X', 'Y', 'WIDTH', 'HEIGHT')) if 'HEIGHT' in values else None

    def popups(self, before):
        '''Windows mapped on the screen, bigger than a point, that are not among the windows before
        (top_windows() at some earlier moment): a menu shown since then.'''
        def shown(geometry):
            return geometry and min(geometry[2:]) > 1 and geometry[0] + geometry[2] > 0 and geometry[1] + geometry[3] > 0
        return [w for w in self.top_windows() - before if shown(self.geometry(w))]

    def tray_items(self):
        '''Items registered with the tray host, as "service/path": a host that lists a bus name alone
        means the item's usual path, and GNOME Shell's lists a unique name as "service@/path".'''
        out = self.run(['dbus-send', '--session', '--print-reply=literal', '--dest=org.kde.StatusNotifierWatcher',
                        '/StatusNotifierWatcher', 'org.freedesktop.DBus.Properties.Get',
                        'string:org.kde.StatusNotifierWatcher', 'string:RegisteredStatusNotifierItems'])
        entries = out.split('array [', 1)[-1].rsplit(']', 1)[0].split()
        return [entry.replace('@/', '/', 1) if '/' in entry else entry + '/StatusNotifierItem' for entry in entries]

    # Programs

    def launch(self, argv, name=None, env=None, cwd=None):
        '''Starts a program on this desktop (xcb, accessibility on, the desktop's HOME and buses).'''
        name = name or os.path.basename(argv[0])
        if os.path.basename(argv[0]) == APPLICATION:
            self._take_application_turn()
        extra = {'QT_QPA_PLATFORM': 'xcb', 'QT_LINUX_ACCESSIBILITY_ALWAYS_ON': '1', 'QT_ACCESSIBILITY': '1'}
        environment = self.environment(extra)
        environment.pop('NO_AT_BRIDGE')
        if 'ASAN_OPTIONS' in environment:
            # Qt's xcb plugin strndup()s unterminated strings from X replies, within their length;
            # ASan's strict string check reads on to a terminator and stops the program at start.
            # Mesa's software GL driver leaks a little and is unloaded before the exit-time leak
            # check, so it cannot be suppressed by name: leaks are checked by the offscreen tests.
            options = re.sub(r'(^|:)(strict_string_checks|detect_leaks)=[^:]*', '', environment['ASAN_OPTIONS'])
            environment['ASAN_OPTIONS'] = options.strip(':') + ':detect_leaks=0'
        environment.update(env or {})
        log_name = f'{name}-{len(self._apps)}'
        process = self._spawn(argv, log_name, env=environment, cwd=cwd)
        self._processes.remove(process)
        app = App(self, process, name, self.path('logs', log_name + '.log'))
        self._apps.append(app)
        return app

    def _take_application_turn(self):
        '''Holds the machine-wide turn at running the application until stop(), then waits for
        copies started without one (by hand, by an older checkout) to end.'''
        if self._application_lock is None:
            lock = open(APPLICATION_LOCK, 'a')

            def take():
                try:
                    fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
                    return True
                except BlockingIOError:
                    return False
            try:
                wait_until(take, f'the turn at running {APPLICATION} ({APPLICATION_LOCK})',
                           APPLICATION_TURN_TIMEOUT)
            except BaseException:
                lock.close()
                raise
            self._application_lock = lock
        own = {app.pid for app in self._apps if app.running()}
        # A copy between fork and exec (a relaunch, another test's start) is not named yet but counts
        # as older than ours: only a quiet second means none is coming.
        seen = {'at': time.monotonic(), 'pids': []}

        def quiet():
            others = [pid for pid in _running_copies(APPLICATION) if pid not in own]
            if others:
                seen.update(at=time.monotonic(), pids=others)
            return not others and time.monotonic() - seen['at'] >= APPLICATION_QUIET
        try:
            wait_until(quiet, f'other copies of {APPLICATION} on this machine to end', APPLICATION_TURN_TIMEOUT)
        except DesktopError as error:
            raise DesktopError(f'{error} (still running: pids {seen["pids"]})') from None

    def run(self, argv, check=True, capture_errors=False, input=None, env=None):
        '''Runs a short tool against this desktop; returns its output (None on failure with capture_errors).'''
        result = subprocess.run(argv, env=self.environment(env), input=input, capture_output=True, timeout=TIMEOUT)
        if result.returncode != 0:
            if capture_errors:
                return None
            if check:
                raise DesktopError(f'{" ".join(argv)} failed ({result.returncode}): {result.stderr.decode().strip()}')
        return result.stdout.decode('utf-8', 'replace')

    # What a failing test saw

    def scene(self):
        '''The windows on the display, for a failure's report: the window manager's, from the bottom
        of its stack to the top, with their places and states, the popups beside them, the focus and
        the pointer; then what the accessibility tree shows.'''
        lines = []
        try:
            lines += self._window_scene()
        except Exception as error:  # a report must never hide the failure it reports
            lines.append(f'(no X windows: {error!r})')
        try:
            lines += self._accessible_scene()
        except Exception as error:
            lines.append(f'(no accessibility tree: {error!r})')
        for app in self._apps:
            try:
                lines += app.state()
            except Exception as error:
                lines.append(f'(nothing from {app.name}: {error!r})')
        return '\n'.join(lines)

    def _window_scene(self):
        def ids(text):
            return [int(w, 16) for w in re.findall(r'0x[0-9a-f]+', text)]

        def describe(window):
            field = self._window_info(window)
            place = (f"{field.get('Absolute upper-left X')},{field.get('Absolute upper-left Y')} "
                     f"{field.get('Width')}x{field.get('Height')}")
            properties = self.run(['xprop', '-id', str(window), 'WM_NAME', '_NET_WM_NAME', '_NET_WM_STATE',
                                   '_NET_WM_WINDOW_TYPE', 'WM_TRANSIENT_FOR', '_NET_WM_PID'], check=False)
            named = dict(re.findall(r'^(\w+)\(\w+\)(?: = |: )?(.*)$', properties, re.M))
            title = named.get('_NET_WM_NAME') or named.get('WM_NAME') or ''
            extra = [f'{key}={named[key]}' for key in ('_NET_WM_STATE', '_NET_WM_WINDOW_TYPE', 'WM_TRANSIENT_FOR',
                                                       '_NET_WM_PID') if named.get(key)]
            state = field.get('Map State', '?')
            if field.get('Override Redirect State') == 'yes':
                state += ', override-redirect'
            return f'  0x{window:x} {title} at {place} ({state}) ' + ' '.join(extra)

        root = self.run(['xprop', '-root', '_NET_CLIENT_LIST_STACKING', '_NET_ACTIVE_WINDOW'], check=False)
        stacking = re.search(r'_NET_CLIENT_LIST_STACKING\(WINDOW\): window id # (.*)', root)
        active = re.search(r'_NET_ACTIVE_WINDOW\(WINDOW\): window id # (\S+)', root)
        lines = [f'display {self.display}: active {active.group(1) if active else "none"}, '
                 f'focus {self.run(["xdotool", "getwindowfocus"], check=False).strip() or "none"}, '
                 f'pointer {self.run(["xdotool", "getmouselocation"], check=False).strip()}',
                 'managed windows, bottom to top:']
        managed = ids(stacking.group(1)) if stacking else []
        lines += [describe(window) for window in managed] or ['  none']
        popups = sorted(self.top_windows() - set(managed))
        unmanaged = [line for line in (describe(window) for window in popups) if 'override-redirect' in line]
        lines += ['popups and panels:'] + (unmanaged or ['  none'])
        # A window its program has shown that the window manager has not taken (yet): mapped or not.
        for app in self._apps:
            lines += [f'windows of {app.name}, managed or not:'] + ([describe(w) for w in self._windows_of(app.pid)]
                                                                     or ['  none'])
        manager = self._window_manager
        if manager is not None and manager.poll() is None:
            lines += [f'openbox (pid {manager.pid}) runs.'] + _main_thread(manager.pid)
        elif manager is not None:
            lines.append(f'openbox ended with {manager.returncode}: {self._log("openbox")}')
        return lines

    def _accessible_scene(self):
        lines = ['in the accessibility tree (frames and dialogs):']
        root = self.pyatspi.Registry.getDesktop(0)
        for index in range(root.childCount):
            application = root.getChildAtIndex(index)
            if application is None:
                continue
            for frame in self.find_all(application, showing=False, depth=1):
                states = frame.getState()
                shown = [name for name, state in (('showing', self.pyatspi.STATE_SHOWING),
                                                  ('active', self.pyatspi.STATE_ACTIVE),
                                                  ('modal', self.pyatspi.STATE_MODAL)) if states.contains(state)]
                try:
                    place = self.extents(frame)
                except Exception:
                    place = '?'
                lines.append(f'  {application.name} ({application.get_process_id()}): {frame.getRoleName()} '
                             f'{frame.name!r} at {place} {", ".join(shown) or "hidden"}')
        return lines

    # Accessibility

    @property
    def pyatspi(self):
        if self._pyatspi is None:
            import pyatspi
            self._pyatspi = pyatspi
        return self._pyatspi

    def application(self, pid, timeout=TIMEOUT, alive=lambda: True):
        def look():
            alive()
            root = self.pyatspi.Registry.getDesktop(0)
            for index in range(root.childCount):
                child = root.getChildAtIndex(index)
                if child is not None and child.get_process_id() == pid:
                    return child
            return None
        return wait_until(look, f'the application of process {pid} in the accessibility tree', timeout)

    def find(self, root, role=None, name=None, timeout=TIMEOUT, showing=True):
        '''Waits for the first accessible below root matching role name ("push button"), name
        (exact string, compiled regex or callable) and, by default, showing on screen.'''
        what = f'{role or "any role"} named {_describe(name)}'
        return wait_until(lambda: next(iter(self.find_all(root, role, name, showing)), None), what, timeout)

    def find_all(self, root, role=None, name=None, showing=True, depth=None):
        '''Every accessible below root (down to depth levels, all by default) that find would take.'''
        root.clear_cache()
        found = []
        states = self.pyatspi.STATE_SHOWING

        def visit(node, level):
            for index in range(node.childCount):
                child = node.getChildAtIndex(index)
                if child is None:
                    continue
                if showing and not child.getState().contains(states):
                    continue
                if (role is None or child.getRoleName() == role) and _matches(name, child.name):
                    found.append(child)
                if depth is None or level < depth:
                    visit(child, level + 1)
        visit(root, 1)
        return found

    def extents(self, accessible):
        '''(x, y, width, height) on the screen.'''
        box = accessible.queryComponent().getExtents(self.pyatspi.DESKTOP_COORDS)
        return (box.x, box.y, box.width, box.height)

    def settled(self, accessible, still=0.3, timeout=TIMEOUT):
        '''The accessible's extents once they have held still for a moment (something that has just
        appeared may still be moving or growing).'''
        seen = {'extents': None, 'since': 0.0}

        def held():
            extents = self.extents(accessible)
            if extents != seen['extents']:
                seen.update(extents=extents, since=time.monotonic())
            return extents if min(extents[2:]) > 0 and time.monotonic() - seen['since'] >= still else None
        return wait_until(held, f'{accessible.name!r} to hold still', timeout)

    def dogtail(self):
        '''dogtail's tree module, set up for a desktop without gsettings.'''
        from dogtail.config import config
        config.checkForA11y = False
        config.logDebugToFile = False
        from dogtail import tree
        return tree

    # Input, clipboard, screenshots

    def on_display(self, accessible, timeout=TIMEOUT):
        '''Waits until the window holding the accessible is mapped where the accessibility tree
        places it. Qt reports a window as showing once it has asked for it: before the window
        manager has mapped it, and before it has learnt that the manager moved it under its title
        bar. A click meanwhile goes where the user sees nothing of it.'''
        top = window_of(accessible)
        if top.parent is None:
            return
        pid = top.parent.get_process_id()
        keys = ('Absolute upper-left X', 'Absolute upper-left Y', 'Width', 'Height')

        def placed():
            place = self.extents(top)
            for window in self._windows_of(pid):
                field = self._window_info(window)
                if field.get('Map State') == 'IsViewable' and tuple(int(field.get(key, -1)) for key in keys) == place:
                    return True
            return False
        wait_until(placed, f'the window {top.name!r} to be on the display where the accessibility tree places it',
                   timeout)

    def click(self, accessible, button=1):
        '''A real pointer click at the centre of the accessible's extents, once its window is where
        the user sees it and the control is enabled (a user waits for a greyed control too).'''
        self.on_display(accessible)
        wait_until(lambda: accessible.getState().contains(self.pyatspi.STATE_ENABLED),
                   f'{accessible.name!r} to be enabled')
        x, y, width, height = self.extents(accessible)
        if width <= 0 or height <= 0:
            raise DesktopError(f'{accessible.name!r} has no area to click: {width}x{height}')
        self.run(['xdotool', 'mousemove', '--sync', str(x + width // 2), str(y + height // 2), 'click', str(button)])

    def type(self, text):
        self.run(['xdotool', 'type', '--delay', '20', '--', text])

    def key(self, *keys):
        '''Key presses by X keysym name, e.g. key("Down", "Return") or key("ctrl+c").'''
        self.run(['xdotool', 'key', '--delay', '20', '--', *keys])

    def clipboard(self):
        '''The clipboard's text as bytes, None while nobody owns it.'''
        result = subprocess.run(['xclip', '-o', '-selection', 'clipboard', '-target', 'UTF8_STRING'],
                                env=self.environment(), capture_output=True, timeout=TIMEOUT)
        return result.stdout if result.returncode == 0 else None

    def set_clipboard(self, text):
        '''Puts text on the clipboard, owned by an xclip that stays until another owner takes it.'''
        subprocess.run(['xclip', '-i', '-selection', 'clipboard'], input=text.encode(), env=self.environment(),
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=TIMEOUT, check=True)
        wait_until(lambda: self.clipboard() == text.encode(), 'the clipboard to hold the text put there')

    def screenshot(self, path, accessible=None, settle=5.0):
        '''Writes a PNG of the screen, or of the accessible's extents, to path, once the picture
        has stopped changing (a program paints a moment after its state changes), or after
        settle seconds (a blinking cursor never stops).'''
        os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
        argv = ['import', '-window', 'root']
        if accessible is not None:
            x, y, width, height = self.extents(accessible)
            argv += ['-crop', f'{width}x{height}+{x}+{y}', '+repage']
        deadline = time.monotonic() + settle
        previous = None
        while True:
            result = subprocess.run(argv + ['png:-'], env=self.environment(), capture_output=True, timeout=TIMEOUT)
            if result.returncode != 0:
                raise DesktopError('import failed: ' + result.stderr.decode().strip())
            if result.stdout == previous or time.monotonic() > deadline:
                break
            previous = result.stdout
            time.sleep(0.2)
        with open(path, 'wb') as file:
            file.write(result.stdout)
        return path


class DesktopTestCase(unittest.TestCase):
    '''Tests that share one desktop for the whole class (the accessibility library keeps the first bus
    it meets). The files in `needs` must be there; `set_up_desktop` adds what the class wants on the
    desktop, which is stopped again when that fails.'''

    needs = ()
    tray_host = True

    @classmethod
    def setUpClass(cls):
        for path in cls.needs:
            if not os.path.exists(path):
                raise AssertionError(f'missing: {path}')
        cls.desktop = cls.make_desktop().__enter__()
        try:
            cls.set_up_desktop()
        except BaseException:
            cls.desktop.__exit__(None, None, None)
            raise

    @classmethod
    def make_desktop(cls):
        return Desktop(tray_host=cls.tray_host)

    @classmethod
    def set_up_desktop(cls):
        pass

    @classmethod
    def tearDownClass(cls):
        cls.desktop.__exit__(None, None, None)


def _became_current(desktop):
    global _current
    _current = desktop


def failure_report(test):
    '''What the current desktop shows, for a failing test: its windows and a screenshot.'''
    desktop = _current
    if desktop is None or desktop._folder is None:
        return 'no desktop was running at the failure'
    parts = ['what the desktop showed at the failure:', desktop.scene()]
    try:
        name = re.sub(r'[^\w.-]+', '-', test.id())[-120:]
        path = os.path.join(screenshot_dir('failures'), f'{name}-{time.strftime("%H%M%S")}.png')
        parts.append('screenshot: ' + desktop.screenshot(path, settle=0))
    except Exception as error:
        parts.append(f'(no screenshot: {error!r})')
    return '\n'.join(parts)


class _ReportingResult(unittest.TextTestResult):
    '''Adds to each failure or error, while its desktop still runs, what the desktop showed.'''

    def _report(self, entries):
        test, text = entries[-1]
        entries[-1] = (test, f'{text}\n{failure_report(test)}\n')

    def addFailure(self, test, err):
        super().addFailure(test, err)
        self._report(self.failures)

    def addError(self, test, err):
        super().addError(test, err)
        self._report(self.errors)

    def addSubTest(self, test, subtest, err):
        super().addSubTest(test, subtest, err)
        if err is not None:
            self._report(self.failures if issubclass(err[0], test.failureException) else self.errors)


# Every desktop test reports its failures so: the scripts run unittest.main with the default runner.
unittest.TextTestRunner.resultclass = _ReportingResult


class Pixels:
    '''A binary PPM picture: colour(x, y) is an (r, g, b) tuple.'''

    def __init__(self, ppm):
        # The header's fields end with one whitespace byte each; the pixels may start with another.
        fields = ppm.split(maxsplit=3)
        if fields[0] != b'P6' or not fields[3].startswith(b'255'):
            raise DesktopError('not an 8-bit PPM picture')
        self.width, self.height = int(fields[1]), int(fields[2])
        self._data = fields[3][4:]

    def colour(self, x, y):
        at = (y * self.width + x) * 3
        return tuple(self._data[at:at + 3])


def icons_on_bar(bar, background):
    '''Rectangles (x, y, width, height) of what is drawn on a bar's pixels in anything but its
    background colour, left to right: runs of such columns.'''
    icons, start = [], None
    for x in range(bar.width + 1):
        drawn = x < bar.width and any(bar.colour(x, y) != background for y in range(bar.height))
        if drawn and start is None:
            start = x
        elif not drawn and start is not None:
            rows = [y for y in range(bar.height) if any(bar.colour(c, y) != background for c in range(start, x))]
            icons.append((start, rows[0], x - start, rows[-1] + 1 - rows[0]))
            start = None
    return icons


def screenshot_dir(*parts):
    '''Where tests put screenshots: STAYVANT_SCREENSHOTS or <build>/screenshots, then parts; created.'''
    base = os.environ.get('STAYVANT_SCREENSHOTS') or os.path.join(
        os.environ.get('STAYVANT_BINARY_DIR') or tempfile.gettempdir(), 'screenshots')
    folder = os.path.join(base, *parts)
    os.makedirs(folder, exist_ok=True)
    return folder


def _process_stats():
    '''(pid, the fields of /proc/<pid>/stat after the command name) of every process still there.'''
    for entry in os.listdir('/proc'):
        if not entry.isdigit():
            continue
        try:
            with open(f'/proc/{entry}/stat') as stat:
                fields = stat.read().rsplit(')', 1)[1].split()
        except OSError:
            continue
        yield int(entry), fields


def _running_copies(name):
    '''Live processes of this user whose executable is called name, as the application sees them.'''
    found = []
    for pid, fields in _process_stats():
        if fields[0] in ('Z', 'X'):
            continue
        try:
            if os.stat(f'/proc/{pid}').st_uid != os.getuid():
                continue
            executable = os.readlink(f'/proc/{pid}/exe')
        except OSError:
            continue
        if executable.endswith(' (deleted)'):
            executable = executable[:-len(' (deleted)')]
        if os.path.basename(executable) == name:
            found.append(pid)
    return found


def _excerpt(log):
    '''The part of a program's output that tells why it ended: a sanitizer's report, or the end.'''
    report = re.search(r'==\d+==ERROR: |runtime error: ', log)
    return log[report.start():report.start() + 6000] if report else log[-3000:]


def _matches(pattern, value):
    if pattern is None:
        return True
    if callable(pattern):
        return bool(pattern(value))
    if isinstance(pattern, re.Pattern):
        return pattern.fullmatch(value or '') is not None
    return value == pattern


def _describe(name):
    if isinstance(name, re.Pattern):
        return '/' + name.pattern + '/'
    return repr(name) if name is not None else 'anything'


def _bus_config(folder):
    # No service activation: nothing of the machine's own starts on this bus.
    return f'''<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir={folder}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <!-- The test, as root, reaches a bus run by a desktop's unprivileged user. -->
    <allow user="root"/>
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
'''


def _write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, 'w') as file:
        file.write(text)


def _lxqt_panel_conf():
    # The background is a QColor in QSettings' form: spec 1 (RGB), then alpha, red, green and blue.
    r, g, b = (f'\\x{c:02x}\\x{c:02x}' for c in PANEL_COLOUR)
    return f'''[General]
__userfile__=true
panels=panel1

[panel1]
plugins=statusnotifier
position=Top
panelSize={PANEL_HEIGHT}
iconSize={TRAY_ICON_SIZE}
alignment=-1
width=100
width-percent=true
background-color=@Variant(\\0\\0\\0\\x43\\x1\\xff\\xff{r}{g}{b}\\0\\0)

[statusnotifier]
alignment=Right
type=statusnotifier
'''


def _xfce_panel_channel():
    rgba = ''.join(f'<value type="double" value="{c / 255:.6f}"/>' for c in PANEL_COLOUR)
    return f'''<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="p=6;x=0;y=0"/>
      <property name="length" type="uint" value="100"/>
      <property name="position-locked" type="bool" value="true"/>
      <property name="size" type="uint" value="{PANEL_HEIGHT}"/>
      <property name="icon-size" type="uint" value="{TRAY_ICON_SIZE}"/>
      <property name="background-style" type="uint" value="1"/>
      <property name="background-rgba" type="array">{rgba}<value type="double" value="1"/></property>
      <property name="plugin-ids" type="array"><value type="int" value="1"/></property>
    </property>
  </property>
  <property name="plugins" type="empty">
    <property name="plugin-1" type="string" value="systray"/>
  </property>
</channel>
'''


def _openbox_rc():
    margins = ''.join(f'<{side}>{size}</{side}>' for side, size in MARGINS.items())
    return f'''<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <margins>{margins}</margins>
  <focus><focusNew>yes</focusNew><followMouse>no</followMouse></focus>
  <placement><policy>Smart</policy><center>yes</center></placement>
  <desktops><number>1</number></desktops>
  <keyboard><keybind key="A-F4"><action name="Close"/></keybind></keyboard>
</openbox_config>
'''
