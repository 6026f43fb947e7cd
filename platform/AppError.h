#pragma once

#include <QString>
#include <stdexcept>

namespace pravelo {

// A failure carrying the text the user sees; one handler in the application shows it.
class AppError : public std::runtime_error {
public:
    explicit AppError(const QString &message)
        : std::runtime_error(message.toStdString()), m_message(message) {}
    const QString &message() const { return m_message; }

private:
    QString m_message;
};

} // namespace pravelo
