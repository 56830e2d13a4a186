'''The tray items of one process, as the tray host stand-in lists them.'''

import dbus


def session_bus(desktop):
    return dbus.bus.BusConnection(desktop.environment()['DBUS_SESSION_BUS_ADDRESS'])


def owner_pid(bus, name):
    return int(bus.call_blocking('org.freedesktop.DBus', '/org/freedesktop/DBus', 'org.freedesktop.DBus',
                                 'GetConnectionUnixProcessID', 's', (name,)))


def items_of(desktop, bus, pid):
    '''The proxies of the items registered by the process.'''
    items = []
    for entry in desktop.tray_items():
        service, path = entry.split('/', 1)
        if owner_pid(bus, service) == pid:
            items.append(bus.get_object(service, '/' + path))
    return items
