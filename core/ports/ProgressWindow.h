#pragma once

#include <cstddef>
#include <string>

namespace pravelo {

// A window that shows how far long work is and has a button to stop it; tests press the button.
class ProgressWindow {
public:
    virtual ~ProgressWindow() = default;
    // Shows the window, or updates it, with `text` and `done` of `total`, and lets the window answer the
    // user; false once the user has asked to stop (the button, or closing the window).
    virtual bool update(const std::string &text, std::size_t done, std::size_t total) = 0;
    // Hides the window.
    virtual void close() = 0;
};

} // namespace pravelo
