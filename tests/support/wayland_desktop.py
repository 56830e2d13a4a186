'''A real, private Wayland desktop for end-to-end tests, beside the X11 one in desktop.py.

WaylandDesktop() starts sway on its headless backend (software rendering, no input devices), with
XWayland for X programs, a private session bus, the accessibility bus and waybar with its tray as
the panel and tray host. sway refuses to run as root, so when the test runs as root the desktop's
processes, and the programs launched on it, run as the unprivileged user "nobody" with a HOME and
XDG folders of their own; the test's own tools (swaymsg, grim, wtype) reach its sockets as root.

Input is real and goes through the compositor: the pointer and the keyboard are devices of our own
on the seat (wlr virtual-pointer and virtual-keyboard protocols), the keyboard an ordinary US one
that stays for the desktop's life; text of any script comes from wtype. Windows and their
geometry come from sway's tree; screenshots from grim. Every process is ended on exit.

Runs under /usr/bin/python3, like desktop.py, whose Desktop it extends.
'''

import glob
import json
import os
import shutil
import socket
import struct
import subprocess
import tempfile
import time

import desktop as x11
from desktop import App, Desktop, DesktopError, Pixels, TIMEOUT, icons_on_bar, wait_until

SCREEN = (1280, 800)
OUTPUT = 'HEADLESS-1'
BAR_HEIGHT = 30
# The bar's background; anything else drawn on the bar is a module's (here, only the tray's icons).
BAR_COLOUR = (0x20, 0x30, 0x40)
TRAY_ICON_SIZE = 20
# How far the pointer's picture reaches above the pointer's place.
CURSOR_HOTSPOT = 8
TOOLS = ['sway', 'swaymsg', 'waybar', 'grim', 'wtype', 'Xwayland', 'dbus-daemon', 'dbus-send']
QT_WAYLAND_PLUGIN = '/usr/lib/*/qt6/plugins/platforms/libqwayland-generic.so'
# sway will not run as root: the desktop then belongs to this user.
DESKTOP_USER = 65534
SETTLE = 5.0
STILL = 0.5
# wtype makes a keyboard of its own for the text it types, whose first key is lost while the client
# takes its keymap: wtype waits first.
KEYMAP_PAUSE_MS = '150'
# Between two keys, as a quick typist leaves.
KEY_GAP = 0.02


class WaylandApp(App):
    '''A program on the Wayland desktop; its windows are sway's containers.'''

    def windows(self, timeout=TIMEOUT):
        '''The program's windows (see WaylandDesktop.windows), once there is one and they have
        held still for a moment: sway adds a new window's title bar just after it maps.'''
        seen = {'windows': None, 'since': 0.0}

        def settled():
            self.check_running()
            windows = self.desktop.windows(self.pid)
            if windows != seen['windows']:
                seen.update(windows=windows, since=time.monotonic())
            return windows if windows and time.monotonic() - seen['since'] >= STILL else None
        return wait_until(settled, f'a window of {self.name}, held still', timeout)

    def activate(self, timeout=TIMEOUT):
        '''Focuses the program's first window, waiting until sway reports it focused.'''
        window = self.windows(timeout)[0]
        self.desktop.swaymsg(f'[con_id={window["id"]}] focus')
        wait_until(lambda: any(w['focused'] for w in self.desktop.windows(self.pid) if w['id'] == window['id']),
                   f'focus on the window of {self.name}', timeout)
        return window

    def resize(self, width, height, timeout=TIMEOUT):
        '''Floats the program's first window and gives its content this size.'''
        window = self.windows(timeout)[0]
        self.desktop.swaymsg(f'[con_id={window["id"]}] floating enable, resize set {width} {height}')

        def sized():
            return any(w['id'] == window['id'] and w['rect'][2:] == (width, height)
                       for w in self.desktop.windows(self.pid))
        wait_until(sized, f'the window of {self.name} to be {width}x{height}', timeout)

    def place_of(self, accessible, timeout=TIMEOUT):
        '''The accessible's (x, y, width, height) on the screen. Through XWayland, its extents are
        that already; natively, Qt knows no window's place and gives them within the window: they
        are moved by the place of the window whose title is the accessible's window's name.'''
        x, y, width, height = self.desktop.extents(accessible)
        windows = self.windows(timeout)
        if windows[0]['shell'] == 'xwayland':
            return x, y, width, height
        top = x11.window_of(accessible)
        window = next((w for w in windows if w['name'] == top.name), None)
        if window is None:
            raise DesktopError(f'no window of {self.name} is titled {top.name!r}: {[w["name"] for w in windows]}')
        return window['rect'][0] + x, window['rect'][1] + y, width, height

    def click(self, accessible, button='left'):
        '''A real click at the centre of the accessible.'''
        x, y, width, height = self.place_of(accessible)
        if width <= 0 or height <= 0:
            raise DesktopError(f'{accessible.name!r} has no area to click: {width}x{height}')
        self.desktop.click_at(x + width // 2, y + height // 2, button)


class WaylandDesktop(Desktop):
    '''with WaylandDesktop() as desktop: app = desktop.launch([...], platform='wayland') ...'''

    def __init__(self, screen=SCREEN):
        super().__init__(tray_host=True, screen=screen)
        self.wayland_display = None
        self.sway_socket = None
        self.pointer = None
        self.keyboard = None
        self._user = DESKTOP_USER if os.geteuid() == 0 else None

    # Set-up and teardown

    def start(self):
        if x11._in_use:
            raise DesktopError('one desktop per test process: the accessibility library keeps its first bus')
        x11._in_use = True
        missing = [tool for tool in TOOLS if shutil.which(tool) is None]
        missing += [path for path in (x11.AT_SPI_BUS_LAUNCHER,) if not os.access(path, os.X_OK)]
        if not glob.glob(QT_WAYLAND_PLUGIN):
            missing.append("Qt's Wayland platform plugin (qt6-wayland)")
        if missing:
            raise DesktopError('missing on this machine: ' + ', '.join(missing) + ' (run scripts/install-deps.sh)')
        self._folder = tempfile.mkdtemp(prefix='stayvant-wayland-')
        x11._became_current(self)
        folders = [self.path(sub)
                   for sub in ('home', 'config', 'data', 'cache', 'state', 'runtime', 'logs', 'programs')]
        for folder in folders:
            os.makedirs(folder, mode=0o700)
        if self._user is not None:
            for folder in [self._folder] + folders:
                os.chown(folder, self._user, self._user)
        self._start_session_bus()
        self._start_compositor()
        self.keyboard = SeatKeyboard(os.path.join(self.path('runtime'), self.wayland_display))
        self._start_accessibility_bus()
        self.start_tray_host()
        self.pointer = VirtualPointer(os.path.join(self.path('runtime'), self.wayland_display), self.screen)
        # Out of the way, so nothing is hovered before a test points at it.
        self.pointer.move(self.screen[0] - 1, self.screen[1] - 1)

    def stop(self):
        for device in ('pointer', 'keyboard'):
            if getattr(self, device) is not None:
                getattr(self, device).close()
                setattr(self, device, None)
        super().stop()

    def environment(self, extra=None):
        '''The environment of a program on this desktop: a Wayland session with XWayland beside it.'''
        env = super().environment()
        env.update({'XDG_SESSION_TYPE': 'wayland', 'XDG_CURRENT_DESKTOP': 'sway'})
        if self.display is None:
            env.pop('DISPLAY')
        if self.wayland_display:
            env['WAYLAND_DISPLAY'] = self.wayland_display
        if self.sway_socket:
            env['SWAYSOCK'] = self.sway_socket
        env.update(extra or {})
        return env

    def _spawn(self, argv, name, env=None, **kwargs):
        if self._user is not None:
            kwargs.update(user=self._user, group=self._user, extra_groups=[])
        return super()._spawn(argv, name, env, **kwargs)

    def _start_compositor(self):
        config = self.path('sway.conf')
        width, height = self.screen
        with open(config, 'w') as file:
            file.write(_sway_config(width, height))
        os.chmod(config, 0o644)
        extra = {'WLR_BACKENDS': 'headless', 'WLR_LIBINPUT_NO_DEVICES': '1', 'WLR_RENDERER': 'pixman'}
        self._spawn(['sway', '--config', config], 'sway', env=self.environment(extra))
        runtime = self.path('runtime')

        def sockets():
            names = os.listdir(runtime)
            display = next((n for n in names if n.startswith('wayland-') and not n.endswith('.lock')), None)
            ipc = next((n for n in names if n.startswith('sway-ipc.')), None)
            return (display, os.path.join(runtime, ipc)) if display and ipc else None
        self.wayland_display, self.sway_socket = wait_until(
            lambda: self._check_alive('sway') and sockets(), 'sway to open its sockets')
        wait_until(lambda: self.outputs(), 'sway to report its output')
        # XWayland's display is sway's to choose, and only its own children are told it.
        answer = self.path('runtime', 'x-display')
        self.swaymsg(f'exec printenv DISPLAY > {answer}')

        def x_display():
            with open(answer) as file:
                return file.read().strip()
        self.display = wait_until(x_display, "XWayland's display name from sway")

    def _check_alive(self, name):
        for process in self._processes:
            if process.args[0] == name and process.poll() is not None:
                raise DesktopError(f'{name} ended with {process.returncode}: {self._log(name)}')
        return True

    def start_tray_host(self):
        '''Starts waybar, the panel whose tray module is the StatusNotifierWatcher and host. Qt decides
        once per process whether it has a tray: start the host before such a program.'''
        if self._watcher is not None:
            return
        config, style = self.path('waybar.json'), self.path('waybar.css')
        with open(config, 'w') as file:
            json.dump({'layer': 'top', 'position': 'top', 'height': BAR_HEIGHT, 'output': OUTPUT,
                       'modules-left': [], 'modules-center': [], 'modules-right': ['tray'],
                       'tray': {'icon-size': TRAY_ICON_SIZE, 'spacing': 8}}, file)
        with open(style, 'w') as file:
            file.write('* { border: none; border-radius: 0; min-height: 0; }\n'
                       'window#waybar { background: #%02x%02x%02x; }\n' % BAR_COLOUR
                       + '#tray { padding: 0 10px; }\n')
        for path in (config, style):
            os.chmod(path, 0o644)
        self._watcher = self._spawn(['waybar', '--config', config, '--style', style], 'waybar')
        wait_until(lambda: self._check_alive('waybar') and self.has_name('org.kde.StatusNotifierWatcher'),
                   "waybar's StatusNotifierWatcher")
        wait_until(lambda: self.pixels(0, 0, 4, 4).colour(1, 1) == BAR_COLOUR, 'waybar on the screen')

    # Programs

    def launch(self, argv, name=None, env=None, cwd=None, platform='wayland'):
        '''Starts a program on this desktop as the desktop's user, with accessibility on. platform
        is Qt's: "wayland" (native), "xcb" (through XWayland) or None (Qt's own choice).'''
        app = super().launch(argv, name, {'QT_QPA_PLATFORM': platform or '', **(env or {})}, cwd)
        app.__class__ = WaylandApp
        return app

    def place_program(self, built):
        '''The built program (with the view module beside it) placed where the desktop's user may
        run it: a build folder may not be open to that user.'''
        return x11.place_program(built, os.path.join(self.path('programs'), os.path.basename(built)))

    def swaymsg(self, *command, kind=None):
        '''Runs a sway command (or a query, e.g. kind="get_tree"); returns sway's parsed answer.'''
        argv = ['swaymsg', '--socket', self.sway_socket, '--raw']
        argv += ['-t', kind] if kind else ['--', *command]
        answer = json.loads(self.run(argv))
        if not kind:
            failed = [reply.get('error', '') for reply in answer if not reply.get('success')]
            if failed:
                raise DesktopError(f'sway refused {" ".join(command)!r}: {failed}')
        return answer

    def outputs(self):
        return [o for o in self.swaymsg(kind='get_outputs') if o.get('active')]

    def windows(self, pid=None):
        '''Windows sway shows (of process pid, if given), newest last, as dicts: id, name, pid,
        shell ("xdg_shell" for native, "xwayland"), app_id, floating, focused, fullscreen, border
        (sway's: "normal" has a title bar, "csd" is the client's own or none), and rect, the
        content's (x, y, width, height) in screen pixels.'''
        found = []

        def visit(node, floating):
            if node.get('pid') and node['type'] in ('con', 'floating_con') and node.get('visible', True):
                box, content = node['rect'], node['window_rect']
                found.append({'id': node['id'], 'name': node.get('name'), 'pid': node['pid'],
                              'shell': node.get('shell'), 'app_id': node.get('app_id'),
                              'floating': floating, 'focused': node.get('focused', False),
                              'fullscreen': bool(node.get('fullscreen_mode')), 'border': node.get('border'),
                              'rect': (box['x'] + content['x'], box['y'] + content['y'],
                                       content['width'], content['height'])})
            for child in node.get('nodes', []):
                visit(child, floating)
            for child in node.get('floating_nodes', []):
                visit(child, True)
        visit(self.swaymsg(kind='get_tree'), False)
        found = [w for w in found if pid is None or w['pid'] == pid]
        return sorted(found, key=lambda w: w['id'])

    def _window_scene(self):
        lines = ['sway\'s windows, oldest first:']
        lines += [f"  {w['name']!r} of {w['pid']} ({w['shell']}, {w['app_id']}) at {w['rect']}"
                  f"{', floating' if w['floating'] else ''}{', focused' if w['focused'] else ''}"
                  for w in self.windows()] or ['  none']
        if self.display is not None:
            lines += ['XWayland:'] + super()._window_scene()
        return lines

    # Input

    def click_at(self, x, y, button='left'):
        '''Moves the pointer to (x, y) on the screen and clicks there.'''
        self.pointer.move(x, y)
        self.pointer.click(button)

    def click(self, accessible, button='left'):
        raise DesktopError("a native window's accessibles have no screen place: use app.click(accessible)")

    def type(self, text):
        '''Types text into the focused window (wtype, a virtual keyboard).'''
        self._wtype(['-s', KEYMAP_PAUSE_MS, '-d', '20', '--', text])
        self.keyboard.take_seat()

    def key(self, *keys):
        '''Key presses by XKB keysym name, e.g. key("Down", "Return") or key("ctrl+c", "alt+F4"), on
        the seat's own keyboard.'''
        for combination in keys:
            self.keyboard.press(combination)
            time.sleep(KEY_GAP)

    def _wtype(self, arguments):
        # wtype reads its text through the C library's locale, whatever the desktop's language.
        self.run(['wtype', *arguments], env={'LC_ALL': 'C.UTF-8'})

    def clipboard(self):
        raise DesktopError('no clipboard on the Wayland desktop yet')

    set_clipboard = clipboard

    # Pictures

    def screenshot(self, path, accessible=None, settle=SETTLE, region=None):
        '''Writes a PNG of the screen, or of region (x, y, width, height), to path once the picture
        has stopped changing, or after settle seconds.'''
        if accessible is not None:
            raise DesktopError('accessible extents are not screen places natively: pass region')
        os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
        deadline = time.monotonic() + settle
        previous = None
        while True:
            picture = self._grim(region, 'png')
            if picture == previous or time.monotonic() > deadline:
                break
            previous = picture
            time.sleep(0.2)
        with open(path, 'wb') as file:
            file.write(picture)
        return path

    def pixels(self, x, y, width, height):
        '''The screen's pixels in a rectangle, now.'''
        return Pixels(self._grim((x, y, width, height), 'ppm'))

    def _grim(self, region, kind):
        argv = ['grim', '-t', kind]
        if region is not None:
            x, y, width, height = region
            argv += ['-g', f'{x},{y} {width}x{height}']
        result = subprocess.run(argv + ['-'], env=self.environment(), capture_output=True, timeout=TIMEOUT)
        if result.returncode != 0:
            raise DesktopError('grim failed: ' + result.stderr.decode().strip())
        return result.stdout

    def tray_icons(self):
        '''Screen rectangles (x, y, width, height) of what waybar's tray shows, left to right: runs
        of columns on the bar drawn in anything but the bar's colour. The pointer is drawn into the
        picture: when it is on the bar, it is moved off it first, to the screen's bottom-left corner.'''
        if self.pointer.position[1] < BAR_HEIGHT + CURSOR_HOTSPOT:
            self.pointer.move(0, self.screen[1] - 1)
        return icons_on_bar(self.pixels(0, 0, self.screen[0], BAR_HEIGHT), BAR_COLOUR)


class _ProtocolClient:
    '''A connection to the compositor that speaks the few requests of one input protocol directly on
    the Wayland socket: no Python binding of these protocols is packaged, and they have no events
    to handle beyond the registry's.'''

    def __init__(self, path, what):
        self._socket = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self._socket.settimeout(TIMEOUT)
        try:
            self._socket.connect(path)
        except OSError as error:
            raise DesktopError(f'cannot reach the compositor at {path}: {error}') from error
        self._what = what
        self._buffer = b''
        self._last_id = 1  # the display
        self._registry = self._new_id()
        self._send(1, 1, _uint(self._registry))  # wl_display.get_registry
        self._globals = {}

        def on_global(body):
            name, length = struct.unpack_from('=II', body)
            interface = body[8:8 + length - 1].decode()
            self._globals[interface] = (name, struct.unpack_from('=I', body, 8 + _padded(length))[0])
        self._roundtrip({(self._registry, 0): on_global})

    def _bind(self, interface, version):
        '''Binds a global of the compositor; returns the new object's id.'''
        if interface not in self._globals:
            raise DesktopError(f'the compositor offers no {interface}: {sorted(self._globals)}')
        name, _ = self._globals[interface]
        new = self._new_id()
        self._send(self._registry, 0, _uint(name) + _string(interface) + _uint(version) + _uint(new))  # bind
        return new

    def close(self):
        self._socket.close()

    @staticmethod
    def _time():
        return int(time.monotonic() * 1000) & 0xffffffff

    def _new_id(self):
        self._last_id += 1
        return self._last_id

    def _send(self, target, opcode, arguments, fds=()):
        message = struct.pack('=II', target, (8 + len(arguments)) << 16 | opcode) + arguments
        if fds:
            socket.send_fds(self._socket, [message], list(fds))
        else:
            self._socket.sendall(message)

    def _roundtrip(self, handlers=None):
        '''Waits until the compositor has handled everything sent so far (wl_display.sync).'''
        callback = self._new_id()
        self._send(1, 0, _uint(callback))
        while True:
            target, opcode, body = self._event()
            if (target, opcode) == (callback, 0):
                return
            if (target, opcode) == (1, 0):  # wl_display.error
                _, code, length = struct.unpack_from('=III', body)
                raise DesktopError(f'the compositor refused the {self._what} ({code}): {body[12:12 + length - 1].decode()}')
            handler = (handlers or {}).get((target, opcode))
            if handler:
                handler(body)

    def _event(self):
        while True:
            if len(self._buffer) >= 8:
                target, size_opcode = struct.unpack_from('=II', self._buffer)
                size = size_opcode >> 16
                if len(self._buffer) >= size:
                    body, self._buffer = self._buffer[8:size], self._buffer[size:]
                    return target, size_opcode & 0xffff, body
            chunk = self._socket.recv(65536)
            if not chunk:
                raise DesktopError(f'the compositor closed the connection of the {self._what}')
            self._buffer += chunk


class VirtualPointer(_ProtocolClient):
    '''A pointer of our own on the compositor's seat (zwlr_virtual_pointer_manager_v1).'''

    BUTTONS = {'left': 0x110, 'right': 0x111, 'middle': 0x112}  # linux/input-event-codes.h

    def __init__(self, path, extent):
        super().__init__(path, 'pointer')
        self._extent = extent
        self.position = (0, 0)
        manager = self._bind('zwlr_virtual_pointer_manager_v1', 1)
        self._pointer = self._new_id()
        self._send(manager, 0, _uint(0) + _uint(self._pointer))  # create_virtual_pointer, on the default seat
        self._roundtrip()

    def move(self, x, y):
        '''Puts the pointer at (x, y) on the screen.'''
        width, height = self._extent
        if not (0 <= x < width and 0 <= y < height):
            raise DesktopError(f'({x}, {y}) is off the {width}x{height} screen')
        self._send(self._pointer, 1, _uint(self._time()) + _uint(x) + _uint(y) + _uint(width) + _uint(height))
        self._frame()
        self.position = (x, y)

    def click(self, button='left'):
        self.press(button)
        self.release(button)

    def press(self, button='left'):
        self._send(self._pointer, 2, _uint(self._time()) + _uint(self.BUTTONS[button]) + _uint(1))
        self._frame()

    def release(self, button='left'):
        self._send(self._pointer, 2, _uint(self._time()) + _uint(self.BUTTONS[button]) + _uint(0))
        self._frame()

    def _frame(self):
        self._send(self._pointer, 4, b'')
        self._roundtrip()


class SeatKeyboard(_ProtocolClient):
    '''A keyboard that stays on the seat for the desktop's life (zwp_virtual_keyboard_v1), as a real
    desktop's keyboard does. Without one, the seat has a keyboard only while wtype runs: each key
    then adds one and takes it away, and a client whose keyboard is taken away loses its
    activation (Qt's Wayland plugin) or its first key after the next one comes (XWayland).'''

    # An ordinary US keyboard, compiled by each client from its own keyboard data.
    KEYMAP = ('xkb_keymap {\n'
              '  xkb_keycodes { include "evdev+aliases(qwerty)" };\n'
              '  xkb_types { include "complete" };\n'
              '  xkb_compat { include "complete" };\n'
              '  xkb_symbols { include "pc+us+inet(evdev)" };\n'
              '};\n')

    # Keys by their XKB keysym name on that keyboard, as Linux numbers them (linux/input-event-codes.h).
    KEYS = {'Escape': 1, **{str((n + 1) % 10): n + 2 for n in range(10)}, 'minus': 12, 'equal': 13,
            'BackSpace': 14, 'Tab': 15, **dict(zip('qwertyuiop', range(16, 26))), 'bracketleft': 26,
            'bracketright': 27, 'Return': 28, **dict(zip('asdfghjkl', range(30, 39))), 'semicolon': 39,
            'apostrophe': 40, 'grave': 41, 'backslash': 43, **dict(zip('zxcvbnm', range(44, 51))), 'comma': 51,
            'period': 52, 'slash': 53, 'space': 57, **{f'F{n}': 58 + n for n in range(1, 11)}, 'F11': 87,
            'F12': 88, 'Home': 102, 'Up': 103, 'Prior': 104, 'Left': 105, 'Right': 106, 'End': 107, 'Down': 108,
            'Next': 109, 'Insert': 110, 'Delete': 111}
    # A modifier's key and its bit in the keymap's modifier state.
    MODIFIERS = {'shift': (42, 1), 'ctrl': (29, 4), 'alt': (56, 8), 'super': (125, 64)}

    def __init__(self, path):
        super().__init__(path, 'keyboard')
        seat = self._bind('wl_seat', 1)
        manager = self._bind('zwp_virtual_keyboard_manager_v1', 1)
        self._keyboard = self._new_id()
        self._send(manager, 0, _uint(seat) + _uint(self._keyboard))  # create_virtual_keyboard
        keymap = self.KEYMAP.encode() + b'\0'
        fd = os.memfd_create('keymap')
        try:
            os.write(fd, keymap)
            self._send(self._keyboard, 0, _uint(1) + _uint(len(keymap)), fds=[fd])  # keymap, xkb_v1
        finally:
            os.close(fd)
        self._roundtrip()

    def press(self, combination):
        '''Presses and releases a key with modifiers held, e.g. "Tab", "shift+Tab" or "ctrl+comma".'''
        *modifiers, name = combination.split('+')
        unknown = [m for m in modifiers if m not in self.MODIFIERS] + ([] if name in self.KEYS else [name])
        if unknown:
            raise DesktopError(f'no key {unknown} on the seat\'s keyboard: type text with type()')
        held = 0
        for modifier in modifiers:
            code, bit = self.MODIFIERS[modifier]
            held |= bit
            self._key(code, 1)
            self._modifiers(held)
        self._key(self.KEYS[name], 1)
        self._key(self.KEYS[name], 0)
        for modifier in reversed(modifiers):
            code, bit = self.MODIFIERS[modifier]
            held &= ~bit
            self._key(code, 0)
            self._modifiers(held)
        self._roundtrip()

    def take_seat(self):
        '''Makes this the seat's keyboard again after another one was used, and gives the clients a
        moment to take its keymap.'''
        self._modifiers(0)
        self._roundtrip()
        time.sleep(int(KEYMAP_PAUSE_MS) / 1000)

    def _key(self, code, pressed):
        self._send(self._keyboard, 1, _uint(self._time()) + _uint(code) + _uint(pressed))

    def _modifiers(self, depressed):
        self._send(self._keyboard, 2, _uint(depressed) + _uint(0) + _uint(0) + _uint(0))


def _uint(value):
    return struct.pack('=I', value)


def _padded(length):
    return (length + 3) & ~3


def _string(text):
    data = text.encode() + b'\0'
    return _uint(len(data)) + data.ljust(_padded(len(data)), b'\0')


def _sway_config(width, height):
    return f'''output {OUTPUT} resolution {width}x{height} position 0 0
xwayland enable
focus_follows_mouse no
bindsym Mod1+F4 kill
'''
