#pragma once

#include <QImage>
#include <QString>
#include <chrono>

namespace pravelo {

// One non-interactive screenshot of the whole desktop through the desktop portal
// (org.freedesktop.portal.Screenshot). Blocks the calling thread for at most the timeout: the request runs on
// a thread of its own with a private bus connection, so no event loop is nested in the caller's.
class PortalScreenshot {
public:
    struct Options {
        QString busAddress;                        // empty: the session bus
        std::chrono::milliseconds timeout{20'000}; // the whole round trip, the portal's answer included
        QString service = QStringLiteral("org.freedesktop.portal.Desktop");
    };

    PortalScreenshot();
    explicit PortalScreenshot(Options options);

    // The picture the service returned; its scratch file is removed. Raises AppError with the user's message.
    QImage take();

private:
    Options m_options;
};

} // namespace pravelo
