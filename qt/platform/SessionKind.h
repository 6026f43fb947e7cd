#pragma once

#include <QString>

namespace pravelo {

enum class SessionKind { X11, Wayland };

// The kind of desktop session, from the environment of the process rather than from Qt's platform plugin:
// a window shown through XWayland still lives on a Wayland desktop whose screen X clients cannot read.
SessionKind detectSession(const QString &waylandDisplay, const QString &sessionType);

// The same, from this process's environment.
SessionKind currentSession();

// The Qt platform plugin the program asks for, or empty to leave it to Qt. On a Wayland desktop with XWayland
// the window goes through X: GNOME and KDE keep X windows on top when asked, Wayland has no such request, and
// Qt 6.4's Wayland plugin loses track of the window's screen after a hide and show. A plugin the user chose
// stays.
QByteArray platformPluginFor(SessionKind session, const QByteArray &requested, const QByteArray &xDisplay);

} // namespace pravelo
