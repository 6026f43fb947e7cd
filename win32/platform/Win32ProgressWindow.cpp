/*
 * Shows the progress of work that runs on the calling thread, and learns there whether the user
 * wants it stopped. The first update() creates the window; each one sets the text and bar, then
 * empties the thread's message queue. Stop requests reach windowProcedure during that pumping and
 * set m_stopped, which update() returns inverted. Nothing clears the flag, so later updates keep
 * returning false.
 */
#include "win32/platform/Win32ProgressWindow.h"

#include "base/AppError.h"
#include "system/windows/SystemMessage.h"
#include "win32/platform/WideText.h"

#include <commctrl.h>

#include <algorithm>

namespace pravelo {

namespace {

constexpr wchar_t kClass[] = L"PraveloProgress";
// Equal to IDOK, the command IsDialogMessageW sends for Enter when it finds no default button.
constexpr int kStopButton = 1;

} // namespace

Win32ProgressWindow::~Win32ProgressWindow() {
    if (m_window)
        DestroyWindow(m_window);
}

void Win32ProgressWindow::create() {
    WNDCLASSEXW type{};
    type.cbSize = sizeof type;
    type.lpfnWndProc = windowProcedure;
    type.hInstance = m_instance;
    type.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512)); // the arrow
    // A class background given as a system colour is its index plus one, so that index 0 differs
    // from no brush.
    type.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    type.lpszClassName = kClass;
    // Registered once for the run: a second registration says so and is harmless.
    if (!RegisterClassExW(&type) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        throw AppError(systemMessage(GetLastError()));
    const UINT dpi = std::max(96u, GetDpiForSystem());
    // Sizes are written for 96 dpi: at 144 dpi, scaled(360) is 540.
    const auto scaled = [dpi](int pixels) { return MulDiv(pixels, int(dpi), 96); };
    RECT frame{0, 0, scaled(360), scaled(110)};
    const DWORD style = WS_CAPTION | WS_SYSMENU | WS_POPUP;
    // Grows the client size to the outer size; left and top turn negative, hence the subtractions
    // below.
    AdjustWindowRectEx(&frame, style, FALSE, WS_EX_DLGMODALFRAME);
    const int width = frame.right - frame.left;
    const int height = frame.bottom - frame.top;
    m_window = CreateWindowExW(WS_EX_DLGMODALFRAME | WS_EX_TOPMOST, kClass, L"Pravelo 回収", style,
                               (GetSystemMetrics(SM_CXSCREEN) - width) / 2,
                               (GetSystemMetrics(SM_CYSCREEN) - height) / 2, width, height, nullptr, nullptr,
                               m_instance, this);
    if (!m_window)
        throw AppError(systemMessage(GetLastError()));
    const HFONT font = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    m_text = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE | SS_LEFT, scaled(12), scaled(10),
                             scaled(336), scaled(20), m_window, nullptr, m_instance, nullptr);
    m_bar = CreateWindowExW(0, PROGRESS_CLASSW, L"", WS_CHILD | WS_VISIBLE, scaled(12), scaled(36),
                            scaled(336), scaled(18), m_window, nullptr, m_instance, nullptr);
    m_stop = CreateWindowExW(0, L"BUTTON", L"中止", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON,
                             scaled(268), scaled(68), scaled(80), scaled(28), m_window,
                             reinterpret_cast<HMENU>(INT_PTR(kStopButton)), m_instance, nullptr);
    if (!m_text || !m_bar || !m_stop)
        throw AppError(systemMessage(GetLastError()));
    for (const HWND child : {m_text, m_stop})
        SendMessageW(child, WM_SETFONT, WPARAM(font), TRUE);
    ShowWindow(m_window, SW_SHOW);
    SetFocus(m_stop);
}

bool Win32ProgressWindow::update(const std::string &text, std::size_t done, std::size_t total) {
    if (!m_window)
        create();
    else if (!IsWindowVisible(m_window))
        ShowWindow(m_window, SW_SHOW);
    SetWindowTextW(m_text, wideFromUtf8(text).c_str());
    // With a total of 0 the range is 1, so it is never empty; 7 done of 5 shows as 5.
    const std::size_t range = std::max<std::size_t>(total, 1);
    SendMessageW(m_bar, PBM_SETRANGE32, 0, LPARAM(std::min<std::size_t>(range, 0x7FFFFFFF)));
    SendMessageW(m_bar, PBM_SETPOS, WPARAM(std::min(done, range)), 0);
    UpdateWindow(m_window);
    // The user's clicks and keys since the last step; the work goes on after them.
    MSG message;
    // The null window takes messages for every window of this thread, so their handlers can run
    // inside update() too.
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            // Posted again for the program's own message loop. Without the break, this loop would
            // fetch the same quit again and never end.
            PostQuitMessage(int(message.wParam));
            m_stopped = true;
            break;
        }
        // Handles Tab and turns Esc into an IDCANCEL command; what it has handled must not be
        // dispatched again.
        if (IsDialogMessageW(m_window, &message))
            continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return !m_stopped;
}

void Win32ProgressWindow::close() {
    // Only hidden: the next update() shows the same window, and the destructor destroys it.
    if (m_window)
        ShowWindow(m_window, SW_HIDE);
}

LRESULT CALLBACK Win32ProgressWindow::windowProcedure(HWND window, UINT message, WPARAM wParam,
                                                      LPARAM lParam) {
    if (message == WM_NCCREATE) {
        const auto *created = reinterpret_cast<const CREATESTRUCTW *>(lParam);
        // Keeps the pointer create() passed as the last argument. Messages that come before
        // WM_NCCREATE find null here, hence the checks of self below.
        SetWindowLongPtrW(window, GWLP_USERDATA, LONG_PTR(created->lpCreateParams));
    }
    auto *self = reinterpret_cast<Win32ProgressWindow *>(GetWindowLongPtrW(window, GWLP_USERDATA));
    switch (message) {
    case WM_COMMAND:
        if (LOWORD(wParam) == kStopButton || LOWORD(wParam) == IDCANCEL) {
            if (self)
                self->m_stopped = true;
            return 0;
        }
        break;
    case WM_CLOSE: // the close box stops the work; the window goes with the job
        if (self)
            self->m_stopped = true;
        // DefWindowProcW would destroy the window here and leave m_window naming a dead one.
        return 0;
    default:
        break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

} // namespace pravelo
