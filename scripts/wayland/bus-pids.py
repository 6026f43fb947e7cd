#!/usr/bin/python3
# Prints the process id of every client of the session bus (for stopping what the bus started on demand).
import os
import dbus

bus = dbus.SessionBus()
proxy = bus.get_object("org.freedesktop.DBus", "/org/freedesktop/DBus")
daemon = dbus.Interface(proxy, "org.freedesktop.DBus")
own = os.getpid()
for name in daemon.ListNames():
    if not name.startswith(":"):
        continue
    try:
        pid = int(daemon.GetConnectionUnixProcessID(name))
    except dbus.DBusException:
        continue
    if pid != own:
        print(pid)
