#pragma once

// What the windows of the front end need from the system: their class, their object behind a window handle
// and its procedure, the monitor's pixel density and the fonts.

#include "win32/platform/GdiHandles.h"

#include <exception>
#include <initializer_list>
#include <string>
#include <string_view>

namespace pravelo {

// The program's icon in resources/pravelo.rc (a name, not a number: the script defines no numbers).
inline constexpr const wchar_t *kProgramIcon = L"IDI_ICON1";

// Registers a window class with the program's icon; raises AppError with the system's reason.
void registerWindowClass(HINSTANCE instance, const wchar_t *name, WNDPROC procedure, HBRUSH background);

// A window class's procedure keeps the object a window was made for (CreateWindowExW's last argument) in
// the window's user data from WM_NCCREATE on, and lets go of it at WM_NCDESTROY; null before and after.
template <class Form> Form *formOf(HWND window, UINT message, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto *form = static_cast<Form *>(reinterpret_cast<CREATESTRUCTW *>(lParam)->lpCreateParams);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(form));
        return form;
    }
    auto *form = reinterpret_cast<Form *>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (message == WM_NCDESTROY)
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    return form;
}

// A window class's procedure for one of the front end's forms: the form keeps its handle in m_window from
// WM_NCCREATE on (the messages of CreateWindowExW come before it returns) until WM_NCDESTROY, gets each
// message in its handleMessage, and what that throws is shown through its errorHandler(): nothing may unwind
// through the system's frames. The form makes this its friend.
template <class Form> LRESULT formProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    Form *form = formOf<Form>(window, message, lParam);
    if (!form)
        return DefWindowProcW(window, message, wParam, lParam);
    if (message == WM_NCCREATE)
        form->m_window = window;
    if (message == WM_NCDESTROY) {
        form->m_window = nullptr;
        return DefWindowProcW(window, message, wParam, lParam);
    }
    try {
        return form->handleMessage(message, wParam, lParam);
    } catch (...) {
        form->errorHandler().run([failure = std::current_exception()] { std::rethrow_exception(failure); });
        return 0;
    }
}

// "what: the system's reason" for the last failed call, as AppError.
[[noreturn]] void failWithLastError(const std::string &what);

// Dots per inch of the monitor the window is on (96 is 100 %).
int dpiOf(HWND window);
// A length of the layout designed at 96 dpi, at `dpi`.
int scaled(int designed, int dpi);

// Gives the window a client area of `width` x `height` pixels, keeping its frame as the system draws it at
// the window's present density; the top-left corner stays.
void setClientSize(HWND window, int width, int height);
// Moves the window to the middle of the work area of the monitor it is on.
void centreOnWorkArea(HWND window);

// Sends a message to each control of the window (as WM_SYSCOLORCHANGE must be).
void forwardToChildren(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Tells screen readers a property of a control's own object (Dynamic Annotation: PROPID_ACC_NAME,
// PROPID_ACC_DESCRIPTION of oleacc.h), such as the name of a field without a label. Needs COM on the thread.
// Where the system has no annotation service, the control is read as it is: nothing to show the user.
void annotateControl(HWND control, const GUID &property, const std::wstring &text);
// Takes back what annotateControl gave the control; before the control goes.
void clearAnnotations(HWND control, std::initializer_list<GUID> properties);

// True when the system has a font family of that name.
bool fontInstalled(std::wstring_view face);
// A face that has kana and kanji of its own: Meiryo UI, Yu Gothic UI, MS UI Gothic or IPA P Gothic,
// whichever is installed first, otherwise the system's default GUI font, which the system links to its
// Japanese fonts.
std::wstring japaneseFace();
// The font of that face at `pixelHeight` pixels (character height); null when the system makes none, and
// the control keeps the system's font.
UniqueFont makeFont(std::wstring_view face, int pixelHeight);

} // namespace pravelo
