#pragma once

#include <stdexcept>
#include <string>
#ifdef QT_CORE_LIB // TRANSITION
#include <QString>
#endif

namespace pravelo {

// A failure carrying the text the user sees (UTF-8); one handler in each front end shows it.
class AppError : public std::runtime_error {
public:
    explicit AppError(const std::string &message) : std::runtime_error(message) {}
    explicit AppError(const char *message) : std::runtime_error(message) {}
#ifdef QT_CORE_LIB // TRANSITION: until every thrower speaks UTF-8
    explicit AppError(const QString &message) : std::runtime_error(message.toStdString()) {}
#endif
    const std::string &message() const { return m_message.empty() ? m_message = what() : m_message; }

private:
    mutable std::string m_message;
};

} // namespace pravelo
