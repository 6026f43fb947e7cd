#pragma once

#include <functional>
#include <string>

namespace pravelo {

class Dialogs;

// The one place that shows a failure to the user; the program then goes on.
class ErrorHandler {
public:
    explicit ErrorHandler(Dialogs &dialogs);

    void show(const std::string &message);
    // Runs `work`; a failure inside it is shown and reported as false.
    bool run(const std::function<void()> &work) noexcept;

private:
    Dialogs &m_dialogs;
};

} // namespace pravelo
