/*
 * Delivers events inside the error handler once one is set; the result starts as false, which
 * stands if delivery is cut short.
 */
#include "app/Application.h"

#include "app/ErrorHandler.h"

namespace pravelo {

Application::Application(int &argc, char **argv) : QApplication(argc, argv) {}

bool Application::notify(QObject *receiver, QEvent *event) {
    if (!m_errorHandler)
        return QApplication::notify(receiver, event);
    bool handled = false;
    m_errorHandler->run(nullptr, [&] { handled = QApplication::notify(receiver, event); });
    return handled;
}

} // namespace pravelo
