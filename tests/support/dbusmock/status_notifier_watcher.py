'''StatusNotifierWatcher stand-in: a tray host for applications on a private session bus

Qt looks for this watcher and reads IsStatusNotifierHostRegistered (from the introspection) when it
makes its first tray icon; with it the icon registers here. RegisteredStatusNotifierItems lists the
items as "service/path"; StatusNotifierItemRegistered is emitted for each registration, and
StatusNotifierItemUnregistered when the owner of a registered item leaves the bus (its entry goes).
DropItem(entry, announced) drops a listed item whose owner is still here, as GNOME Shell's extension
does when it gives up on one, and names it in StatusNotifierItemUnregistered as `announced`.
Parameters: "host" (default true) is the answer to IsStatusNotifierHostRegistered; "listing":
"gnome" lists items as GNOME Shell's extension does, a unique name or a path as "unique@path" and a
well-known name alone.
'''

import dbus

BUS_NAME = 'org.kde.StatusNotifierWatcher'
MAIN_OBJ = '/StatusNotifierWatcher'
MAIN_IFACE = 'org.kde.StatusNotifierWatcher'
SYSTEM_BUS = False


def load(mock, parameters):
    mock.AddProperties(MAIN_IFACE, dbus.Dictionary({
        'IsStatusNotifierHostRegistered': dbus.Boolean(parameters.get('host', True)),
        'ProtocolVersion': dbus.Int32(0),
        'RegisteredStatusNotifierItems': dbus.Array([], signature='s'),
    }, signature='sv'))
    mock.gnome_listing = parameters.get('listing') == 'gnome'


@dbus.service.method(MAIN_IFACE, in_signature='s', out_signature='', sender_keyword='sender')
def RegisterStatusNotifierItem(self, service, sender=None):
    # An item names either its bus name (object at /StatusNotifierItem) or its object path.
    owner, path = (sender, service) if service.startswith('/') else (service, '/StatusNotifierItem')
    if not self.gnome_listing:
        item = owner + path
    else:
        item = owner + '@' + path if owner.startswith(':') else owner
    items = [str(i) for i in self.Get(MAIN_IFACE, 'RegisteredStatusNotifierItems')]
    if item not in items:
        items.append(item)
        self.UpdateProperties(MAIN_IFACE, {'RegisteredStatusNotifierItems': dbus.Array(items, signature='s')})
        self.connection.watch_name_owner(owner, lambda new_owner: _owner_changed(self, item, new_owner))
    self.EmitSignal(MAIN_IFACE, 'StatusNotifierItemRegistered', 's', [item])


def _unlist(mock, item):
    '''Takes the item off the list; whether it was on it.'''
    items = [str(i) for i in mock.Get(MAIN_IFACE, 'RegisteredStatusNotifierItems')]
    if item not in items:
        return False
    items.remove(item)
    mock.UpdateProperties(MAIN_IFACE, {'RegisteredStatusNotifierItems': dbus.Array(items, signature='s')})
    return True


def _owner_changed(mock, item, new_owner):
    if not new_owner and _unlist(mock, item):
        mock.EmitSignal(MAIN_IFACE, 'StatusNotifierItemUnregistered', 's', [item])


@dbus.service.method(MAIN_IFACE, in_signature='ss', out_signature='')
def DropItem(self, entry, announced):
    _unlist(self, entry)
    self.EmitSignal(MAIN_IFACE, 'StatusNotifierItemUnregistered', 's', [announced])


@dbus.service.method(MAIN_IFACE, in_signature='s', out_signature='')
def RegisterStatusNotifierHost(_self, _service):
    pass
