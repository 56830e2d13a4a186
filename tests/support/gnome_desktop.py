'''A real, private GNOME desktop for end-to-end tests, beside the X11 and sway ones.

GnomeDesktop() starts GNOME Shell 43 as a headless Wayland compositor with one virtual monitor, the
AppIndicator extension enabled (the StatusNotifierWatcher and host, icons on the top bar), a
private session bus, the accessibility bus and a private system bus on which python3-dbusmock's
logind stands in for the machine's (the shell will not start without one). The shell's own
widgets, the top bar's icons and their menus included, are found through AT-SPI; the pointer is
mutter's remote-desktop input; screenshots come from the shell.

Runs under /usr/bin/python3, like desktop.py, whose Desktop it extends.
'''

import os
import shutil
import subprocess
import tempfile

import desktop as x11
from desktop import Desktop, DesktopError, TIMEOUT, _bus_config, wait_until

SCREEN = (1280, 800)
EXTENSION = 'ubuntu-appindicators@ubuntu.com'
TOOLS = ['gnome-shell', 'dbus-daemon', 'dbus-send']
EXTENSION_DIR = '/usr/share/gnome-shell/extensions/' + EXTENSION
# linux/input-event-codes.h
BUTTONS = {'left': 0x110, 'right': 0x111}
REMOTE_DESKTOP = 'org.gnome.Mutter.RemoteDesktop'
# The shell takes screenshots only for a few programs, known by a bus name they own.
SCREENSHOT_NAME = 'org.gnome.Screenshot'


class GnomeDesktop(Desktop):
    '''with GnomeDesktop() as desktop: app = desktop.launch([...]) ...'''

    def __init__(self, screen=SCREEN):
        super().__init__(tray_host=True, screen=screen)
        self.system_bus = None
        self.wayland_display = None
        self._bus = None
        self._session = None

    def start(self):
        if x11._in_use:
            raise DesktopError('one desktop per test process: the accessibility library keeps its first bus')
        x11._in_use = True
        missing = [tool for tool in TOOLS if shutil.which(tool) is None]
        missing += [path for path in (x11.AT_SPI_BUS_LAUNCHER, EXTENSION_DIR) if not os.path.exists(path)]
        if missing:
            raise DesktopError('missing on this machine: ' + ', '.join(missing) + ' (run scripts/install-deps.sh)')
        self._folder = tempfile.mkdtemp(prefix='stayvant-gnome-')
        x11._became_current(self)
        for sub in ('home', 'config', 'data', 'cache', 'state', 'runtime', 'logs', 'system'):
            os.makedirs(self.path(sub), mode=0o700)
        self._start_session_bus()
        self._start_system_bus()
        self._start_accessibility_bus()
        self._start_shell()

    def stop(self):
        self._session = None
        self._bus = None
        super().stop()

    def environment(self, extra=None):
        '''The environment of a program on this desktop: a Wayland session, settings from a file.'''
        env = super().environment()
        env.pop('DISPLAY')
        env.update({'XDG_SESSION_TYPE': 'wayland', 'XDG_CURRENT_DESKTOP': 'GNOME'})
        if self.wayland_display:
            env['WAYLAND_DISPLAY'] = self.wayland_display
        env.update(extra or {})
        return env

    def _start_system_bus(self):
        config = self.path('system-bus.conf')
        with open(config, 'w') as file:
            file.write(_bus_config(self.path('system')).replace('<type>session</type>', '<type>system</type>'))
        process = self._spawn(['dbus-daemon', '--config-file=' + config, '--nofork', '--print-address=1'],
                              'system-bus', stdout=subprocess.PIPE)
        self.system_bus = process.stdout.readline().decode().strip()
        process.stdout.close()
        if not self.system_bus:
            raise DesktopError('the system bus gave no address: ' + self._log('system-bus'))
        self.start_mock('logind', 'logind', 'org.freedesktop.login1', system_bus=self.system_bus)

    def _start_shell(self):
        settings = self.path('config', 'glib-2.0', 'settings', 'keyfile')
        os.makedirs(os.path.dirname(settings))
        with open(settings, 'w') as file:
            file.write(f"[org/gnome/shell]\nenabled-extensions=['{EXTENSION}']\n\n"
                       '[org/gnome/desktop/interface]\ntoolkit-accessibility=true\n')
        width, height = self.screen
        extra = {'DBUS_SYSTEM_BUS_ADDRESS': self.system_bus, 'GSETTINGS_BACKEND': 'keyfile'}
        environment = self.environment(extra)
        environment.pop('NO_AT_BRIDGE')  # its widgets are what the tests find
        self._spawn(['gnome-shell', '--headless', '--virtual-monitor', f'{width}x{height}', '--wayland', '--no-x11'],
                    'gnome-shell', env=environment)

        def ready():
            for process in self._processes:
                if process.args[0] == 'gnome-shell' and process.poll() is not None:
                    raise DesktopError(f'gnome-shell ended with {process.returncode}: {self._log("gnome-shell")}')
            sockets = [n for n in os.listdir(self.path('runtime')) if n.startswith('wayland-') and not n.endswith('.lock')]
            return sockets and self.has_name('org.kde.StatusNotifierWatcher') and self.has_name(REMOTE_DESKTOP) \
                and sockets[0]
        self.wayland_display = wait_until(ready, 'GNOME Shell with the AppIndicator extension', 60)
        import dbus
        self._bus = dbus.bus.BusConnection(self.session_bus)
        self._bus.request_name(SCREENSHOT_NAME)
        # Input through mutter: the pointer of a remote desktop session. The shell shows its own
        # indicator of that session on the top bar from now on.
        manager = self._bus.get_object(REMOTE_DESKTOP, '/org/gnome/Mutter/RemoteDesktop')
        self._session = self._bus.get_object(REMOTE_DESKTOP, manager.CreateSession(dbus_interface=REMOTE_DESKTOP))
        self._session.Start(dbus_interface=REMOTE_DESKTOP + '.Session')

    def start_tray_host(self, host=None):
        '''The extension is the tray host: it comes and goes with the shell.'''

    def stop_tray_host(self):
        pass

    def shell(self, timeout=TIMEOUT):
        '''The shell in the accessibility tree.'''
        def look():
            root = self.pyatspi.Registry.getDesktop(0)
            for index in range(root.childCount):
                child = root.getChildAtIndex(index)
                if child is not None and child.name == 'gnome-shell':
                    return child
            return None
        return wait_until(look, 'GNOME Shell in the accessibility tree', timeout)

    def launch(self, argv, name=None, env=None, cwd=None, platform='wayland'):
        '''Starts a program on this desktop, natively on Wayland by default.'''
        return super().launch(argv, name, {'QT_QPA_PLATFORM': platform, **(env or {})}, cwd)

    def _window_scene(self):
        # Mutter lists its windows to no client here: the accessibility tree and the screenshot tell.
        return ['GNOME Shell\'s windows: see the accessibility tree and the screenshot']

    # Input and pictures

    def click_at(self, x, y, button='left'):
        '''Moves the pointer to (x, y) on the screen and clicks there.'''
        interface = REMOTE_DESKTOP + '.Session'
        # Relative moves only: absolute ones need a screencast stream. The bottom-right corner stops
        # the first (the top-left one is the shell's hot corner, which opens the overview).
        width, height = self.screen
        self._session.NotifyPointerMotionRelative(10.0 * width, 10.0 * height, dbus_interface=interface)
        self._session.NotifyPointerMotionRelative(float(x - width + 1), float(y - height + 1), dbus_interface=interface)
        for pressed in (True, False):
            self._session.NotifyPointerButton(BUTTONS[button], pressed, dbus_interface=interface)

    def click(self, accessible, button='left'):
        '''A real click at the centre of one of the shell's accessibles, once it holds still (the
        shell slides and grows what it has just shown).'''
        x, y, width, height = self.settled(accessible)
        self.click_at(x + width // 2, y + height // 2, button)

    def screenshot(self, path, accessible=None, settle=None):
        '''Writes a PNG of the screen to path.'''
        os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
        shot = self._bus.get_object('org.gnome.Shell.Screenshot', '/org/gnome/Shell/Screenshot')
        done, _ = shot.Screenshot(False, False, os.path.abspath(path), dbus_interface='org.gnome.Shell.Screenshot')
        if not done:
            raise DesktopError('the shell took no screenshot')
        return path
