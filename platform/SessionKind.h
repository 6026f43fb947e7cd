#pragma once

#include <QString>

namespace pravelo {

enum class SessionKind { X11, Wayland };

// The kind of desktop session, from the environment of the process rather than from Qt's platform plugin:
// a window shown through XWayland still lives on a Wayland desktop whose screen X clients cannot read.
SessionKind detectSession(const QString &waylandDisplay, const QString &sessionType);

// The same, from this process's environment.
SessionKind currentSession();

} // namespace pravelo
