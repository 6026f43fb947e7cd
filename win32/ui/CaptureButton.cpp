#include "win32/ui/CaptureButton.h"

#include "win32/ui/WindowSupport.h"

#include <commctrl.h>
#include <oleacc.h>

#include <utility>

namespace pravelo {

namespace {

constexpr UINT_PTR kSubclassId = 1;

bool isPressKey(WPARAM key) {
    return key == VK_SPACE || key == VK_RETURN;
}

bool isPressCharacter(WPARAM character) {
    return character == L' ' || character == L'\r';
}

bool shiftDown() {
    return (GetKeyState(VK_SHIFT) & 0x8000) != 0;
}

// Lines end in CR LF in a tool tip.
std::wstring withCrLf(const std::wstring &text) {
    std::wstring out;
    for (const wchar_t c : text) {
        if (c == L'\n')
            out += L'\r';
        out += c;
    }
    return out;
}

} // namespace

CaptureButton::CaptureButton(HWND parent, int id, const Rect &place, const std::wstring &caption,
                             const std::wstring &hint, Pressed mouseDown)
    : m_mouseDown(std::move(mouseDown)) {
    const auto instance = reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(parent, GWLP_HINSTANCE));
    m_button =
        CreateWindowExW(0, WC_BUTTONW, caption.c_str(), WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON,
                        place.x, place.y, place.width, place.height, parent,
                        reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance, nullptr);
    if (!m_button)
        failWithLastError("ボタンを作れません");
    try {
        // Before the tool tip's own: the tip sees each message first and still hides at a press.
        if (!SetWindowSubclass(m_button, subclassProc, kSubclassId, reinterpret_cast<DWORD_PTR>(this)))
            failWithLastError("ボタンを作れません");
        // No fading: at a press the tip is gone at once, not over the next frames of the copy's wait.
        m_toolTip = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr,
                                    WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX | TTS_NOFADE | TTS_NOANIMATE,
                                    CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, parent,
                                    nullptr, instance, nullptr);
        if (!m_toolTip)
            failWithLastError("ヒントを作れません");
        TTTOOLINFOW tool{};
        tool.cbSize = TTTOOLINFOW_V2_SIZE;
        tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
        tool.hwnd = parent;
        tool.uId = reinterpret_cast<UINT_PTR>(m_button);
        const std::wstring tip = withCrLf(hint);
        tool.lpszText = const_cast<wchar_t *>(tip.c_str()); // copied by the tip
        if (!SendMessageW(m_toolTip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool)))
            failWithLastError("ヒントを作れません");
        // Wide enough for the longer of its lines; a tip breaks its lines only once it has a width.
        SendMessageW(m_toolTip, TTM_SETMAXTIPWIDTH, 0, GetSystemMetrics(SM_CXSCREEN));
        // The button's text is its name; the hint says what it does.
        annotateControl(m_button, PROPID_ACC_DESCRIPTION, hint);
    } catch (...) {
        // Nothing may point at this object once the constructor has failed.
        if (m_toolTip)
            DestroyWindow(m_toolTip);
        DestroyWindow(m_button);
        throw;
    }
}

CaptureButton::~CaptureButton() {
    if (m_button)
        RemoveWindowSubclass(m_button, subclassProc, kSubclassId);
}

void CaptureButton::pressed(MouseButton button, bool byKeyboard) {
    // Out of the picture: a capture with the strip copies the screen as the user sees it, hint aside. The
    // press keeps the thread from painting, so the strip the tip covered is drawn again now. All of it: Wine
    // learns which part was covered only from X events the thread reads later, and shows the drawing at the
    // flush.
    SendMessageW(m_toolTip, TTM_POP, 0, 0);
    RedrawWindow(GetParent(m_button), nullptr, nullptr,
                 RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    GdiFlush();
    if (m_mouseDown)
        m_mouseDown(button, byKeyboard);
}

LRESULT CALLBACK CaptureButton::subclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                             UINT_PTR, DWORD_PTR self) {
    auto *button = reinterpret_cast<CaptureButton *>(self);
    switch (message) {
    // A press acts at once and is not passed on: the button neither takes the mouse nor looks pushed while
    // the capture runs. A second press in quick succession arrives as a double click.
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        button->pressed(MouseButton::Left);
        return 0;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK:
        button->pressed(MouseButton::Right);
        return 0;
    case WM_MBUTTONDOWN:
    case WM_MBUTTONDBLCLK:
        button->pressed(MouseButton::Other);
        return 0;
    case WM_XBUTTONDOWN:
    case WM_XBUTTONDBLCLK:
        button->pressed(MouseButton::Other);
        return TRUE;
    case WM_CONTEXTMENU:
        // Releasing the right button would open the strip's menu right after the capture; the menu key and
        // Shift+F10 still reach it.
        if (lParam != -1)
            return 0;
        break;
    case BM_CLICK:
        // What a screen reader's default action sends; the button's own handling would make it a mouse press
        // and a release.
        button->pressed(MouseButton::Left, true);
        return 0;
    case WM_GETDLGCODE:
        // Enter goes to the button, not to the strip as a dialog's default command.
        if (const auto *key = reinterpret_cast<const MSG *>(lParam);
            key && key->message == WM_KEYDOWN && isPressKey(key->wParam))
            return DefSubclassProc(window, message, wParam, lParam) | DLGC_WANTMESSAGE;
        break;
    case WM_KEYDOWN:
        if (!isPressKey(wParam))
            break;
        // A key held down is one press.
        if (!(lParam & (LPARAM(1) << 30)))
            button->pressed(shiftDown() ? MouseButton::Right : MouseButton::Left, true);
        return 0;
    case WM_KEYUP:
        if (isPressKey(wParam))
            return 0;
        break;
    case WM_CHAR:
        if (isPressCharacter(wParam))
            return 0;
        break;
    case WM_NCDESTROY:
        clearAnnotations(window, {PROPID_ACC_DESCRIPTION});
        RemoveWindowSubclass(window, subclassProc, kSubclassId);
        button->m_button = nullptr;
        break;
    default:
        break;
    }
    return DefSubclassProc(window, message, wParam, lParam);
}

} // namespace pravelo
