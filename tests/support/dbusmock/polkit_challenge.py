'''polkitd mock template that wants an administrator

CheckAuthorization answers "challenge" (not authorized, is_challenge true) for every action until a
check with the AllowUserInteraction flag (1) arrives; that check is granted, as when an
administrator typed a password in the desktop's agent, and so is every check after it, as polkit's
kept authorization for the process would be. SetInteractiveAnswer("cancel") makes interactive
checks end as a dismissed dialog does (not authorized, no challenge) and "error" as a missing agent
does (an error reply). Calls are recorded: GetMethodCalls("CheckAuthorization").
'''

import dbus

from dbusmock import MOCK_IFACE, mockobject

BUS_NAME = 'org.freedesktop.PolicyKit1'
MAIN_OBJ = '/org/freedesktop/PolicyKit1/Authority'
MAIN_IFACE = 'org.freedesktop.PolicyKit1.Authority'
SYSTEM_BUS = True


def load(mock, _parameters):
    mockobject.polkit_granted = False
    mockobject.polkit_interactive = 'grant'
    mock.AddProperties(MAIN_IFACE, dbus.Dictionary({
        'BackendName': 'local',
        'BackendVersion': '0.8.15',
        'BackendFeatures': dbus.UInt32(1, variant_level=1),
    }, signature='sv'))


@dbus.service.method(MAIN_IFACE, in_signature='(sa{sv})sa{ss}us', out_signature='(bba{ss})')
def CheckAuthorization(self, _subject, _action_id, _details, flags, _cancellation_id):
    if flags & 1 and not mockobject.polkit_granted:
        if mockobject.polkit_interactive == 'cancel':
            return (False, False, {'polkit.dismissed': 'true'})
        if mockobject.polkit_interactive == 'error':
            raise dbus.exceptions.DBusException('No authentication agent found.',
                                                name='org.freedesktop.PolicyKit1.Error.Failed')
        mockobject.polkit_granted = True
    if mockobject.polkit_granted:
        return (True, False, dbus.Dictionary({}, signature='ss'))
    return (False, True, dbus.Dictionary({}, signature='ss'))


@dbus.service.method(MOCK_IFACE, in_signature='s', out_signature='')
def SetInteractiveAnswer(_self, answer):
    mockobject.polkit_interactive = answer
