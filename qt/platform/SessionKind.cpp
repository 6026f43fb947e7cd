/*
 * Tells Wayland from X11 by two environment values and decides from that whether to ask Qt for its
 * X plugin.
 */
#include "qt/platform/SessionKind.h"

namespace pravelo {

SessionKind detectSession(const QString &waylandDisplay, const QString &sessionType) {
    // A display name settles it even when the session type says x11; anything other than wayland
    // there, including nothing, counts as X11.
    if (!waylandDisplay.trimmed().isEmpty())
        return SessionKind::Wayland;
    return sessionType.trimmed().compare(QLatin1String("wayland"), Qt::CaseInsensitive) == 0
               ? SessionKind::Wayland
               : SessionKind::X11;
}

SessionKind currentSession() {
    return detectSession(qEnvironmentVariable("WAYLAND_DISPLAY"), qEnvironmentVariable("XDG_SESSION_TYPE"));
}

QByteArray platformPluginFor(SessionKind session, const QByteArray &requested, const QByteArray &xDisplay) {
    if (!requested.trimmed().isEmpty() || session != SessionKind::Wayland || xDisplay.trimmed().isEmpty())
        return {};
    return QByteArrayLiteral("xcb");
}

} // namespace pravelo
