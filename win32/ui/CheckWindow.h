#pragma once

#include "win32/platform/GdiHandles.h"

#include <string>

namespace pravelo {

class ErrorHandler;

// The self-check's report, for an admin to read and copy: a read-only multi-line box, a button "コピー"
// that puts the whole report on the clipboard, and one that closes. Closing only hides it; the next check
// shows its report in the same window.
class CheckWindow {
public:
    // Raises AppError when the system makes no window.
    CheckWindow(HINSTANCE instance, ErrorHandler &errors);
    ~CheckWindow();
    CheckWindow(const CheckWindow &) = delete;
    CheckWindow &operator=(const CheckWindow &) = delete;

    HWND handle() const { return m_window; }
    // Shows `report` (UTF-8, lines ended by "\n").
    void showReport(const std::string &report);
    void copyReport();

    HWND Memo1 = nullptr;
    HWND btnCopy = nullptr;
    HWND btnClose = nullptr;

private:
    template <class Form> friend LRESULT formProcedure(HWND, UINT, WPARAM, LPARAM);
    static LRESULT CALLBACK WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT handleMessage(UINT message, WPARAM wParam, LPARAM lParam);
    ErrorHandler &errorHandler() { return m_errors; }
    void layOut();

    ErrorHandler &m_errors;
    HWND m_window = nullptr;
    int m_dpi = USER_DEFAULT_SCREEN_DPI;
    UniqueFont m_font;
    bool m_placed = false;
};

} // namespace pravelo
