'''xdg-desktop-portal Inhibit mock template

Inhibit(window, flags, options) creates the Request object at the path the handle_token predicts,
records the inhibition and answers with a Response signal after the method returned. The answer is
the "response" parameter (0 grants), changeable with SetResponse. Request.Close drops the
inhibition. ListInhibitions returns (request path, flags, reason) for every inhibition in force;
History returns, for every Inhibit call, its reason and how many inhibitions were in force before it.
SetDelay(ms) makes every later Inhibit call wait that long before it does anything and answers, as
a slow portal would; the mock keeps serving other calls meanwhile.
'''

import dbus
from gi.repository import GLib

from dbusmock import MOCK_IFACE, mockobject

BUS_NAME = 'org.freedesktop.portal.Desktop'
MAIN_OBJ = '/org/freedesktop/portal/desktop'
MAIN_IFACE = 'org.freedesktop.portal.Inhibit'
REQUEST_IFACE = 'org.freedesktop.portal.Request'
SYSTEM_BUS = False


def load(mock, parameters):
    mockobject.portal_response = int(parameters.get('response', 0))
    mockobject.portal_inhibitions = {}
    mockobject.portal_history = []
    mockobject.portal_delay = 0
    mock.AddProperties(MAIN_IFACE, dbus.Dictionary({'version': dbus.UInt32(3)}, signature='sv'))


def _answer(path, response):
    request = mockobject.objects.get(path)
    if request is None:
        return False
    request.EmitSignal(REQUEST_IFACE, 'Response', 'ua{sv}', [dbus.UInt32(response), dbus.Dictionary({}, signature='sv')])
    if response != 0:
        mockobject.portal_inhibitions.pop(path, None)
        request.remove_from_connection()
        del mockobject.objects[path]
    return False


def _close(request):
    mockobject.portal_inhibitions.pop(request.path, None)
    request.remove_from_connection()
    del mockobject.objects[request.path]


@dbus.service.method(MAIN_IFACE, in_signature='sua{sv}', out_signature='o', sender_keyword='sender',
                     async_callbacks=('reply', 'error'))
def Inhibit(self, _window, flags, options, sender=None, reply=None, error=None):
    token = str(options.get('handle_token', 'stayvant_mock'))
    path = '/org/freedesktop/portal/desktop/request/' + sender[1:].replace('.', '_') + '/' + token
    reason = str(options.get('reason', ''))

    def inhibit():
        mockobject.portal_history.append((reason, len(mockobject.portal_inhibitions)))
        self.AddObject(path, REQUEST_IFACE, {}, [('Close', '', '', _close)])
        mockobject.portal_inhibitions[path] = (int(flags), reason)
        reply(dbus.ObjectPath(path))
        GLib.idle_add(_answer, path, mockobject.portal_response)
        return False

    if mockobject.portal_delay > 0:
        GLib.timeout_add(mockobject.portal_delay, inhibit)
    else:
        inhibit()


@dbus.service.method(MOCK_IFACE, in_signature='u', out_signature='')
def SetDelay(_self, milliseconds):
    mockobject.portal_delay = int(milliseconds)


@dbus.service.method(MOCK_IFACE, in_signature='u', out_signature='')
def SetResponse(_self, response):
    mockobject.portal_response = int(response)


@dbus.service.method(MOCK_IFACE, in_signature='', out_signature='a(ous)')
def ListInhibitions(_self):
    return [(dbus.ObjectPath(path), dbus.UInt32(flags), reason)
            for path, (flags, reason) in mockobject.portal_inhibitions.items()]


@dbus.service.method(MOCK_IFACE, in_signature='', out_signature='a(su)')
def History(_self):
    return [(reason, dbus.UInt32(before)) for reason, before in mockobject.portal_history]
