'''The icon's menu as tray hosts use it: its items by label, what a host asked of it on the bus, and
the portal stand-in's inhibitions that choosing a duration takes.'''

import os
import re
import unittest

import dbus

from desktop import TIMEOUT, DesktopError, application_program, wait_until
from tray_items import items_of, session_bus

STAYVANT = application_program()
PORTAL = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'support', 'dbusmock', 'portal_inhibit.py')
MENU_INTERFACE = 'com.canonical.dbusmenu'


def english_labels(bus, item):
    '''The item's menu as {label: id}, read as a host reads it.'''
    path = item.Get('org.kde.StatusNotifierItem', 'Menu', dbus_interface='org.freedesktop.DBus.Properties')
    _, layout = bus.get_object(item.bus_name, path).GetLayout(0, -1, [], dbus_interface=MENU_INTERFACE)
    labels = {}

    def visit(node):
        if 'label' in node[1]:
            labels[str(node[1]['label'])] = int(node[0])
        for child in node[2]:
            visit(child)
    visit(layout)
    return labels


def inhibitions(bus):
    '''The inhibitions the portal stand-in holds.'''
    return bus.get_object('org.freedesktop.portal.Desktop', '/org/freedesktop/portal/desktop').ListInhibitions(
        dbus_interface='org.freedesktop.DBus.Mock')


class MenuConversation:
    '''The calls and signals of the menu interface on the desktop's session bus, as dbus-monitor
    prints them: one entry per message, its first line and its arguments' lines.'''

    def __init__(self, desktop):
        self._log = desktop.path('logs', 'menu-conversation.log')
        desktop._spawn(['dbus-monitor', '--session', f"type='method_call',interface='{MENU_INTERFACE}'",
                        f"type='signal',interface='{MENU_INTERFACE}'"], 'menu-conversation')
        wait_until(lambda: os.path.exists(self._log) and 'NameAcquired' in self._read(0), 'dbus-monitor to listen')
        self._start = 0

    def _read(self, start):
        with open(self._log, encoding='utf-8', errors='replace') as file:
            file.seek(start)
            return file.read()

    def clear(self):
        self._start = os.path.getsize(self._log)

    def messages(self):
        '''(member, [argument lines]) of every message since clear().'''
        found = []
        for block in re.split(r'\n(?=\S)', self._read(self._start)):
            head = re.match(r'(method call|signal) .*member=(\w+)', block)
            if head:
                found.append((head.group(2), [line.strip() for line in block.split('\n')[1:] if line.strip()]))
        return found

    def clicked(self):
        '''Ids of the items the host sent a click for, in order (by Event or EventGroup: an item's id
        is the argument before its event's name).'''
        return [int(arguments[i - 1].split()[1]) for member, arguments in self.messages()
                if member in ('Event', 'EventGroup')
                for i in range(1, len(arguments))
                if arguments[i] == 'string "clicked"' and arguments[i - 1].startswith('int32 ')]

    def signals(self):
        return [member for member, _ in self.messages() if member in ('LayoutUpdated', 'ItemsPropertiesUpdated')]

    def log(self):
        '''The conversation in short: each message's member and the values of its arguments.'''
        def values(arguments):
            return ' '.join(line.split(' ', 1)[-1] for line in arguments if line.startswith(('int32', 'string', 'boolean')))
        return ', '.join(f'{member}({values(arguments)})' for member, arguments in self.messages())


class TrayHostMenuTest(unittest.TestCase):
    '''On one tray host: a right click on the application's icon opens the host's menu of it, "1 hour"
    chosen from it keeps the computer awake (the portal's inhibitor is taken) and Quit quits the
    application; the host clicked those very items, and the menu kept its items meanwhile.
    Subclasses make the desktop and open and use the host's menu.'''

    @classmethod
    def make_desktop(cls):
        raise NotImplementedError

    def choose(self, app, path, picture):
        '''Opens the menu with a right click on the icon, writes a screenshot named picture, and
        chooses the item at path (labels: a submenu's, then its item's).'''
        raise NotImplementedError

    def menu_shown(self):
        raise NotImplementedError

    def wait_for_host(self, condition, what, timeout=TIMEOUT):
        '''wait_until, whose failure tells what the host asked of the menu until it gave up.'''
        try:
            return wait_until(condition, what, timeout)
        except DesktopError as error:
            raise DesktopError(f"{error}; the host's calls: ({self.conversation.log()})") from None

    @classmethod
    def setUpClass(cls):
        if not os.path.exists(STAYVANT):
            raise AssertionError(f'missing: {STAYVANT}')
        cls.desktop = cls.make_desktop().__enter__()
        try:
            cls.desktop.start_mock(PORTAL, 'portal', 'org.freedesktop.portal.Desktop')
            cls.bus = session_bus(cls.desktop)
            cls.conversation = MenuConversation(cls.desktop)
        except BaseException:
            cls.desktop.__exit__(None, None, None)
            raise

    @classmethod
    def tearDownClass(cls):
        cls.desktop.__exit__(None, None, None)

    def check_the_menu(self, host, program=STAYVANT):
        # At login: only the icon, no window.
        app = self.desktop.launch([program, '--launched-at-login'])
        # Quit, unless the test failed first: the next host's copy would stand down behind this one.
        self.addCleanup(lambda: app.running() and app.stop())
        [item] = wait_until(lambda: app.check_running() and items_of(self.desktop, self.bus, app.pid),
                            "the application's tray item", 60)
        labels = english_labels(self.bus, item)

        self.conversation.clear()
        self.choose(app, ['Keep Awake', '1 hour'], f'{host}-menu.png')
        wait_until(lambda: app.check_running() and inhibitions(self.bus), f'"1 hour" from the menu on {host} to hold')
        self.assertEqual(self.conversation.clicked(), [labels['1 hour']],
                         f'the item {host} clicked: {self.conversation.log()}')
        self.assertNotIn('LayoutUpdated', self.conversation.signals(), 'the menu kept its items')
        wait_until(lambda: not self.menu_shown(), f'the menu on {host} to close')

        self.choose(app, ['Quit'], f'{host}-menu-holding.png')
        self.assertEqual(app.wait(), 0, app.log())
        self.assertEqual(self.conversation.clicked()[-1], labels['Quit'])
