#pragma once

#include <QApplication>

namespace pravelo {

class ErrorHandler;

// Last line of defence: an exception that escapes an event handler is shown, never lets Qt unwind.
// `errors` must outlive this object: events are still delivered while it is destroyed.
class Application final : public QApplication {
public:
    Application(int &argc, char **argv, ErrorHandler &errors);
    bool notify(QObject *receiver, QEvent *event) override;

private:
    ErrorHandler &m_errors;
};

} // namespace pravelo
