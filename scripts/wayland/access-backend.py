#!/usr/bin/python3
# The Access back end the screenshot portal needs before it offers Screenshot: grants every request.
import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

NAME = "org.freedesktop.impl.portal.desktop.pravelotest"


class Access(dbus.service.Object):
    @dbus.service.method("org.freedesktop.impl.portal.Access", in_signature="osssssa{sv}", out_signature="ua{sv}")
    def AccessDialog(self, handle, app_id, parent_window, title, subtitle, body, options):
        return dbus.UInt32(0), dbus.Dictionary({}, signature="sv")


DBusGMainLoop(set_as_default=True)
bus = dbus.SessionBus()
Access(bus, "/org/freedesktop/portal/desktop")
name = dbus.service.BusName(NAME, bus)
GLib.MainLoop().run()
