#pragma once

#include <QApplication>

namespace pravelo {

class ErrorHandler;

// Last line of defence: an exception that escapes an event handler is shown, never lets Qt unwind.
class Application final : public QApplication {
public:
    Application(int &argc, char **argv);
    void setErrorHandler(ErrorHandler *handler) { m_errorHandler = handler; }
    bool notify(QObject *receiver, QEvent *event) override;

private:
    ErrorHandler *m_errorHandler = nullptr;
};

} // namespace pravelo
