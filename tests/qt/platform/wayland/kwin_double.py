#!/usr/bin/python3
# A stand-in for KWin's ScreenShot2 interface on a private bus. The test chooses the next answer through
# org.pravelo.KWinDouble.Next and reads back what the program sent through Calls. Like KWin, it answers the
# call first and writes the raw picture into the caller's pipe afterwards.
import json
import os

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

ARGB32 = 5  # QImage::Format_ARGB32: bytes B, G, R, A


def picture(width, height, stride):
    rows = []
    for y in range(height):
        row = bytearray()
        for x in range(width):
            row += bytes(((x * 7) % 256, (y * 13) % 256, ((x + y) * 3) % 256, 255))
        rows.append(bytes(row) + b"\0" * (stride - width * 4))
    return b"".join(rows)


class KWin(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, "/org/kde/KWin/ScreenShot2")
        self.mode, self.width, self.height = "answer", 0, 0
        self.calls = []

    @dbus.service.method("org.pravelo.KWinDouble", in_signature="suu", out_signature="")
    def Next(self, mode, width, height):
        self.mode, self.width, self.height = mode, int(width), int(height)
        self.calls = []

    @dbus.service.method("org.pravelo.KWinDouble", in_signature="", out_signature="s")
    def Calls(self):
        return json.dumps(self.calls)

    @dbus.service.method("org.kde.KWin.ScreenShot2", in_signature="sa{sv}h", out_signature="a{sv}")
    def CaptureScreen(self, name, options, pipe):
        self.calls.append({"screen": str(name),
                           "options": {str(k): bool(v) for k, v in options.items()},
                           "option_types": {str(k): type(v).__name__ for k, v in options.items()}})
        fd = pipe.take()
        if self.mode == "refuse":
            os.close(fd)
            raise dbus.exceptions.DBusException("The process is not authorized to take a screenshot",
                                                name="org.kde.KWin.ScreenShot2.Error.NoAuthorized")
        stride = self.width * 4 + 8
        data = picture(self.width, self.height, stride)
        if self.mode == "short":
            data = data[: len(data) // 2]

        def write():
            try:
                with os.fdopen(fd, "wb") as out:
                    out.write(data)
            except BrokenPipeError:
                pass  # the caller gave up on this picture, as KWin finds too
            return False

        GLib.idle_add(write)
        return dbus.Dictionary({"type": "raw", "format": dbus.UInt32(ARGB32), "width": dbus.UInt32(self.width),
                                "height": dbus.UInt32(self.height), "stride": dbus.UInt32(stride),
                                "scale": dbus.Double(1.0)}, signature="sv")


DBusGMainLoop(set_as_default=True)
bus = dbus.SessionBus()
kwin = KWin(bus)
name = dbus.service.BusName("org.kde.KWin", bus)
print("ready", flush=True)
GLib.MainLoop().run()
