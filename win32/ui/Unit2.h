#pragma once

#include "win32/platform/GdiHandles.h"

namespace pravelo {

class ErrorHandler;

// The About window: icon, name with version and the help text. Made hidden at start; closing only hides it,
// and every showing shows the one window with the same text.
class TForm2 {
public:
    // Raises AppError when the system makes no window.
    TForm2(HINSTANCE instance, ErrorHandler &errors);
    ~TForm2();
    TForm2(const TForm2 &) = delete;
    TForm2 &operator=(const TForm2 &) = delete;

    HWND handle() const { return m_window; }
    // Shows the window, or brings it forward when it is already open; centred on its monitor the first time.
    void showAbout();
    void hide();
    // The window's keys, before the message loop dispatches a message: Escape closes it. True when the
    // message was handled.
    bool translateKeys(const MSG &message);

    HWND lblExeName = nullptr;
    HWND Memo1 = nullptr;

private:
    template <class Form> friend LRESULT formProcedure(HWND, UINT, WPARAM, LPARAM);
    static LRESULT CALLBACK WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT handleMessage(UINT message, WPARAM wParam, LPARAM lParam);
    ErrorHandler &errorHandler() { return m_errors; }

    void FormCreate();
    // Fonts, icon and places of the design, at the window's density.
    void layOut();
    void paint();

    HINSTANCE m_instance;
    ErrorHandler &m_errors;
    HWND m_window = nullptr;
    int m_dpi = USER_DEFAULT_SCREEN_DPI;
    UniqueFont m_labelFont;
    UniqueFont m_memoFont;
    UniqueIcon m_icon; // Image1, drawn at the design's place
    bool m_placed = false;
};

} // namespace pravelo
