#pragma once

#include <stdexcept>
#include <string>

namespace pravelo {

// A failure carrying the text the user sees (UTF-8); one handler in each front end shows it.
class AppError : public std::runtime_error {
public:
    explicit AppError(const std::string &message) : std::runtime_error(message), m_message(message) {}
    const std::string &message() const { return m_message; }

private:
    std::string m_message;
};

} // namespace pravelo
