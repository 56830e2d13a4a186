'''The tray items of one process, as the tray host stand-in lists them.'''

import dbus


def session_bus(desktop):
    return dbus.bus.BusConnection(desktop.environment()['DBUS_SESSION_BUS_ADDRESS'])


def owner_pid(bus, name):
    return int(bus.call_blocking('org.freedesktop.DBus', '/org/freedesktop/DBus', 'org.freedesktop.DBus',
                                 'GetConnectionUnixProcessID', 's', (name,)))


def split_entry(entry):
    '''A listed item's service and object path: "service/path", or "service@/path" as GNOME Shell's
    extension lists an item registered by its unique name.'''
    service, at, path = entry.partition('@')
    if not at:
        service, _, path = entry.partition('/')
        path = '/' + path
    return service, path


def items_of(desktop, bus, pid):
    '''The proxies of the items registered by the process.'''
    items = []
    for entry in desktop.tray_items():
        service, path = split_entry(entry)
        if owner_pid(bus, service) == pid:
            items.append(bus.get_object(service, path))
    return items
