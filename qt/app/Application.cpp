/*
 * Passes event delivery through the error handler, which shows what an event handler throws.
 */
#include "qt/app/Application.h"

#include "capture/ErrorHandler.h"

namespace pravelo {

Application::Application(int &argc, char **argv, ErrorHandler &errors)
    : QApplication(argc, argv), m_errors(errors) {}

bool Application::notify(QObject *receiver, QEvent *event) {
    // Stays false when the handler throws, so Qt sees the event as not handled.
    bool handled = false;
    m_errors.run([&] { handled = QApplication::notify(receiver, event); });
    return handled;
}

} // namespace pravelo
