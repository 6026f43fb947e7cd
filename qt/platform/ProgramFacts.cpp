/*
 * Collects the program's name and version, the operating system with its kernel, and the kind of
 * session, as ready text for the self-check.
 */
#include "qt/platform/ProgramFacts.h"

#include "qt/platform/SessionKind.h"

#include <QGuiApplication>
#include <QSysInfo>
#include <Version.h>

namespace pravelo {

SystemFacts programFacts() {
    SystemFacts facts;
    facts.program = std::string(kProductName) + " " + kVersion;
    facts.system = (QSysInfo::prettyProductName() + QStringLiteral(" (") + QSysInfo::kernelType() +
                    QLatin1Char(' ') + QSysInfo::kernelVersion() + QLatin1Char(')'))
                       .toStdString();
    const QString platform = QGuiApplication::platformName();
    // The xcb plugin also runs on a Wayland desktop, through XWayland, so the plugin's name alone
    // cannot tell the two cases apart.
    const bool waylandDesktop = currentSession() == SessionKind::Wayland;
    if (platform == QLatin1String("xcb"))
        facts.session = waylandDesktop ? "X11 (XWayland、Wayland のデスクトップ)" : "X11";
    else if (platform.startsWith(QLatin1String("wayland")))
        facts.session = "Wayland";
    else
        facts.session = platform.toStdString();
    return facts;
}

} // namespace pravelo
