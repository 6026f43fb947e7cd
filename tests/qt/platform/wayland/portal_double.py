#!/usr/bin/python3
# A stand-in for the desktop portal's Screenshot interface on a private bus. The test chooses the next answer
# through org.pravelo.PortalDouble.Next and reads back what the program sent through Calls.
import json
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

PORTAL = "org.freedesktop.portal.Desktop"
PATH = "/org/freedesktop/portal/desktop"


class Request(dbus.service.Object):
    def __init__(self, bus, path, calls):
        super().__init__(bus, path)
        self.calls = calls

    @dbus.service.signal("org.freedesktop.portal.Request", signature="ua{sv}")
    def Response(self, code, results):
        pass

    @dbus.service.method("org.freedesktop.portal.Request", in_signature="", out_signature="")
    def Close(self):
        self.calls.append({"method": "Close", "path": self._object_path})


class Portal(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, PATH)
        self.bus = bus
        self.mode, self.uri = "answer", ""
        self.calls = []
        self.requests = []

    @dbus.service.method("org.pravelo.PortalDouble", in_signature="ss", out_signature="")
    def Next(self, mode, uri):
        self.mode, self.uri = mode, uri
        self.calls = []

    @dbus.service.method("org.pravelo.PortalDouble", in_signature="", out_signature="s")
    def Calls(self):
        return json.dumps(self.calls)

    @dbus.service.method("org.freedesktop.portal.Screenshot", in_signature="sa{sv}", out_signature="o",
                         sender_keyword="sender")
    def Screenshot(self, parent_window, options, sender):
        token = str(options.get("handle_token", "t"))
        path = "%s/request/%s/%s" % (PATH, sender[1:].replace(".", "_"), token)
        self.calls.append({"method": "Screenshot", "parent_window": str(parent_window),
                           "options": {str(k): (bool(v) if isinstance(v, dbus.Boolean) else str(v))
                                       for k, v in options.items()},
                           "option_types": {str(k): type(v).__name__ for k, v in options.items()}})
        request = Request(self.bus, path, self.calls)
        self.requests.append(request)
        # The answer goes out before the method's reply, as a fast portal may do: only a caller that listened
        # before calling sees it.
        if self.mode == "answer":
            request.Response(dbus.UInt32(0), dbus.Dictionary({"uri": dbus.String(self.uri)}, signature="sv"))
        elif self.mode == "cancel":
            request.Response(dbus.UInt32(1), dbus.Dictionary({}, signature="sv"))
        elif self.mode == "refuse":
            request.Response(dbus.UInt32(2), dbus.Dictionary({}, signature="sv"))
        elif self.mode == "denied":
            raise dbus.exceptions.DBusException("not for you", name="org.freedesktop.DBus.Error.AccessDenied")
        # "silent": no answer at all
        return dbus.ObjectPath(path)


DBusGMainLoop(set_as_default=True)
bus = dbus.SessionBus()
portal = Portal(bus)
name = dbus.service.BusName(PORTAL, bus)
print("ready", flush=True)
GLib.MainLoop().run()
