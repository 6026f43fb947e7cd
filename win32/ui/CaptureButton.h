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

// A push button that acts on the press of any mouse button and on nothing else: Space and Enter start no
// capture, and the right button opens no menu. Its hint is a tool tip.
class CaptureButton {
public:
    // Raises AppError when the button cannot be made.
    CaptureButton(HWND parent, int id, const Rect &place, const std::wstring &caption,
                  const std::wstring &hint, std::function<void(MouseButton)> mouseDown);
    ~CaptureButton();
    CaptureButton(const CaptureButton &) = delete;
    CaptureButton &operator=(const CaptureButton &) = delete;

    HWND handle() const { return m_button; }
    HWND toolTip() const { return m_toolTip; }

private:
    static LRESULT CALLBACK subclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                         DWORD_PTR self);
    void pressed(MouseButton button);

    HWND m_button = nullptr;
    HWND m_toolTip = nullptr;
    std::function<void(MouseButton)> m_mouseDown;
};

} // namespace pravelo
