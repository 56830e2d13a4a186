'''The icon's menu as tray hosts use it: its items by label, what a host asked of it on the bus, and
the portal stand-in's inhibitions that choosing a duration takes.'''

import os
import re

import dbus

from desktop import wait_until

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
        '''Ids of the items the host sent a click for, in order.'''
        return [int(arguments[0].split()[1]) for member, arguments in self.messages()
                if member == 'Event' and len(arguments) > 1 and arguments[1] == 'string "clicked"']

    def signals(self):
        return [member for member, _ in self.messages() if member in ('LayoutUpdated', 'ItemsPropertiesUpdated')]

    def log(self):
        '''The conversation in short: each message's member and its first argument.'''
        return ' '.join(f'{member}({arguments[0].split(" ", 1)[-1] if arguments else ""})'
                        for member, arguments in self.messages())
