/*
 * Checks two decisions taken from environment values: which kind of session is running, and
 * whether Qt's platform plugin should be overridden. The values are passed in as arguments, so the
 * tables need no change to the real environment.
 */
#include "qt/platform/SessionKind.h"

#include <gtest/gtest.h>

using namespace pravelo;

TEST(SessionKind, FromTheEnvironmentOfTheProcess) {
    struct Row {
        const char *name;
        const char *waylandDisplay;
        const char *sessionType;
        SessionKind expected;
    };
    // A socket name that is not blank, or the session type wayland in any capitals, is enough for
    // Wayland; the other rows come out as X11.
    const Row rows[] = {
        {"wayland desktop", "wayland-0", "wayland", SessionKind::Wayland},
        {"wayland socket without a session type (a compositor started by hand)", "wayland-1", "",
         SessionKind::Wayland},
        {"wayland session whose socket name is not exported", "", "wayland", SessionKind::Wayland},
        {"session type in capitals", "", "Wayland", SessionKind::Wayland},
        {"x11 desktop", "", "x11", SessionKind::X11},
        {"bare X server, nothing set", "", "", SessionKind::X11},
        {"text console login running an X server", "", "tty", SessionKind::X11},
        {"blank socket name is no socket", "  ", "x11", SessionKind::X11},
    };
    for (const Row &row : rows)
        EXPECT_EQ(detectSession(QString::fromUtf8(row.waylandDisplay), QString::fromUtf8(row.sessionType)),
                  row.expected)
            << row.name;
}

TEST(SessionKind, PlatformPluginGoesThroughXWaylandWhenThereIsOne) {
    struct Row {
        const char *name;
        SessionKind session;
        QByteArray requested;
        QByteArray display;
        QByteArray expected;
    };
    // An empty result leaves the choice to Qt. Only a Wayland session with an X display and no
    // plugin requested gives xcb.
    const Row rows[] = {
        {"wayland desktop with XWayland", SessionKind::Wayland, "", ":0", "xcb"},
        {"wayland desktop without XWayland keeps Qt's choice", SessionKind::Wayland, "", "", ""},
        {"the user's own choice stays", SessionKind::Wayland, "wayland", ":0", ""},
        {"x11 desktop is left to Qt", SessionKind::X11, "", ":0", ""},
    };
    for (const Row &row : rows)
        EXPECT_EQ(platformPluginFor(row.session, row.requested, row.display), row.expected) << row.name;
}
