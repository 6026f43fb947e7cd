#pragma once

#include "capture/StripController.h"
#include "imaging/Geometry.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <functional>
#include <string>

namespace pravelo {

// A push button that acts at the press of any mouse button, not at its release, and the right button opens no
// menu. The keys stand for the buttons: Space or Enter for the left one, with Shift for the right one; a
// click sent to it (BM_CLICK, a screen reader's default action) is a left press. Its hint is a tool tip and
// its accessible description.
class CaptureButton {
public:
    // `byKeyboard`: the press came from a key or a click message, not from the mouse.
    using Pressed = std::function<void(MouseButton button, bool byKeyboard)>;
    // Raises AppError when the button cannot be made.
    CaptureButton(HWND parent, int id, const Rect &place, const std::wstring &caption,
                  const std::wstring &hint, Pressed mouseDown);
    ~CaptureButton();
    CaptureButton(const CaptureButton &) = delete;
    CaptureButton &operator=(const CaptureButton &) = delete;

    HWND handle() const { return m_button; }
    HWND toolTip() const { return m_toolTip; }

private:
    static LRESULT CALLBACK subclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                         DWORD_PTR self);
    void pressed(MouseButton button, bool byKeyboard = false);

    HWND m_button = nullptr;
    HWND m_toolTip = nullptr;
    Pressed m_mouseDown;
};

} // namespace pravelo
