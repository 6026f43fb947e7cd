#pragma once

#include "ports/ProgressWindow.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace pravelo {

// A small window of its own with the step's text, a progress bar and a 中止 button; each update lets it
// answer the user (its messages are handled there) before the work goes on.
class Win32ProgressWindow final : public ProgressWindow {
public:
    explicit Win32ProgressWindow(HINSTANCE instance) : m_instance(instance) {}
    ~Win32ProgressWindow() override;
    Win32ProgressWindow(const Win32ProgressWindow &) = delete;
    Win32ProgressWindow &operator=(const Win32ProgressWindow &) = delete;

    bool update(const std::string &text, std::size_t done, std::size_t total) override;
    void close() override;

private:
    static LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void create();

    HINSTANCE m_instance;
    HWND m_window = nullptr;
    HWND m_text = nullptr;
    HWND m_bar = nullptr;
    HWND m_stop = nullptr;
    bool m_stopped = false;
};

} // namespace pravelo
