/*
 * Builds a hidden top-level window with a read-only text box and two buttons, shows a report in it
 * and copies that text to the clipboard. The constructor makes the controls with no size, and
 * `layOut` gives them fonts and places from the client area and `m_dpi`, again after each resize
 * or density change. The text box holds the only copy of the report, so `copyReport` reads it back
 * from there. Both ways of closing hide the window, which lives until the destructor.
 */
#include "win32/ui/CheckWindow.h"

#include "capture/ErrorHandler.h"
#include "system/windows/LockedGlobal.h"
#include "win32/platform/WideText.h"
#include "win32/ui/WindowSupport.h"

#include <cstring>
#include <exception>

namespace pravelo {

namespace {

constexpr wchar_t kWindowClass[] = L"PraveloCheck";
constexpr int kCopyId = 1;
// Equal to IDCANCEL, the command IsDialogMessage sends for Escape.
constexpr int kCloseId = 2;
// Pixels at 96 dpi, scaled to the monitor's density.
constexpr int kClientWidth = 760;
constexpr int kClientHeight = 320;
constexpr int kMargin = 8;
constexpr int kButtonWidth = 96;
constexpr int kButtonHeight = 28;
constexpr int kFontHeight = 15;

// The edit control wants "\r\n" between lines.
std::wstring editText(const std::string &report) {
    // "a\nb" becomes "a\r\nb". A "\r" already before "\n" would be doubled, so the input must use
    // bare "\n".
    std::wstring text;
    for (const wchar_t c : wideFromUtf8(report)) {
        if (c == L'\n')
            text += L'\r';
        text += c;
    }
    return text;
}

} // namespace

CheckWindow::CheckWindow(HINSTANCE instance, ErrorHandler &errors) : m_errors(errors) {
    // A class name can be registered only once per process, so a static initialiser does it for
    // the first window alone.
    static const bool registered = [instance] {
        registerWindowClass(instance, kWindowClass, WndProc, reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1));
        return true;
    }();
    (void)registered;
    m_window =
        CreateWindowExW(0, kWindowClass, L"動作確認", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, CW_USEDEFAULT,
                        CW_USEDEFAULT, kClientWidth, kClientHeight, nullptr, nullptr, instance, this);
    if (!m_window)
        failWithLastError("ウインドウを作れません");
    try {
        Memo1 = CreateWindowExW(WS_EX_CLIENTEDGE, L"EDIT", L"",
                                WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | WS_HSCROLL | ES_MULTILINE |
                                    ES_AUTOVSCROLL | ES_AUTOHSCROLL | ES_READONLY,
                                0, 0, 0, 0, m_window, nullptr, instance, nullptr);
        btnCopy =
            CreateWindowExW(0, L"BUTTON", L"コピー", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0, 0,
                            0, 0, m_window, reinterpret_cast<HMENU>(INT_PTR(kCopyId)), instance, nullptr);
        btnClose =
            CreateWindowExW(0, L"BUTTON", L"閉じる", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0, 0,
                            0, 0, m_window, reinterpret_cast<HMENU>(INT_PTR(kCloseId)), instance, nullptr);
        if (!Memo1 || !btnCopy || !btnClose)
            failWithLastError("ウインドウを作れません");
        m_dpi = dpiOf(m_window);
        layOut();
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so the window is
        // destroyed here, and its child controls with it.
        DestroyWindow(m_window);
        throw;
    }
}

CheckWindow::~CheckWindow() {
    if (m_window)
        DestroyWindow(m_window);
}

void CheckWindow::showReport(const std::string &report) {
    SetWindowTextW(Memo1, editText(report).c_str());
    // Centred at the first report only; later ones appear where the user left the window.
    if (!m_placed) {
        m_placed = true;
        centreOnWorkArea(m_window);
    }
    ShowWindow(m_window, SW_SHOW);
    SetForegroundWindow(m_window);
    SetFocus(Memo1);
}

void CheckWindow::copyReport() {
    // One extra character for the terminating null that GetWindowTextW writes; the resize then
    // cuts the string to the count it returns, which leaves the null out.
    std::wstring text(std::size_t(GetWindowTextLengthW(Memo1)) + 1, L'\0');
    text.resize(std::size_t(GetWindowTextW(Memo1, text.data(), int(text.size()))));
    // The null is part of CF_UNICODETEXT: two characters take (2 + 1) * 2 = 6 bytes.
    const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes);
    if (!memory)
        failWithLastError("クリップボードにコピーできません");
    {
        // The scope ends `locked` before the handle is offered to the clipboard.
        const LockedGlobal locked(memory);
        if (!locked.bits()) {
            GlobalFree(memory);
            failWithLastError("クリップボードにコピーできません");
        }
        std::memcpy(locked.bits(), text.c_str(), bytes);
    }
    // EmptyClipboard makes the window named here the clipboard's owner; with a null window
    // SetClipboardData would fail.
    if (!OpenClipboard(m_window)) {
        GlobalFree(memory);
        failWithLastError("クリップボードにコピーできません");
    }
    EmptyClipboard();
    // The clipboard owns the memory once it took it.
    if (!SetClipboardData(CF_UNICODETEXT, memory))
        GlobalFree(memory);
    CloseClipboard();
}

void CheckWindow::layOut() {
    const auto at = [this](int designed) { return scaled(designed, m_dpi); };
    m_font = makeFont(japaneseFace(), at(kFontHeight));
    // WM_SETFONT hands over no ownership, so `m_font` has to live as long as the controls use it.
    for (HWND control : {Memo1, btnCopy, btnClose})
        SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(m_font.get()), TRUE);
    RECT client{};
    GetClientRect(m_window, &client);
    const int width = client.right - client.left;
    const int height = client.bottom - client.top;
    // At 96 dpi a client height of 320 puts the buttons at 320 - 8 - 28 = 284; the text box is 284
    // - 16 = 268 high and ends at 276, one margin above them.
    const int buttonsTop = height - at(kMargin) - at(kButtonHeight);
    SetWindowPos(Memo1, nullptr, at(kMargin), at(kMargin), width - 2 * at(kMargin),
                 buttonsTop - 2 * at(kMargin), SWP_NOZORDER | SWP_NOACTIVATE);
    SetWindowPos(btnClose, nullptr, width - at(kMargin) - at(kButtonWidth), buttonsTop, at(kButtonWidth),
                 at(kButtonHeight), SWP_NOZORDER | SWP_NOACTIVATE);
    // Two margins and two button widths from the right edge: in a width of 760, 552 to 648, with
    // "閉じる" starting at 656.
    SetWindowPos(btnCopy, nullptr, width - 2 * (at(kMargin) + at(kButtonWidth)), buttonsTop, at(kButtonWidth),
                 at(kButtonHeight), SWP_NOZORDER | SWP_NOACTIVATE);
}

LRESULT CALLBACK CheckWindow::WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return formProcedure<CheckWindow>(window, message, wParam, lParam);
}

LRESULT CheckWindow::handleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_COMMAND:
        if (LOWORD(wParam) == kCopyId) {
            copyReport();
            return 0;
        }
        if (LOWORD(wParam) == kCloseId) {
            ShowWindow(m_window, SW_HIDE);
            return 0;
        }
        break;
    case WM_SIZE:
        // Before the controls exist there is nothing to place.
        if (Memo1)
            layOut();
        return 0;
    case WM_CTLCOLORSTATIC:
        // A read-only edit asks as a static does; the report keeps the colours of a text field.
        if (reinterpret_cast<HWND>(lParam) == Memo1) {
            const auto dc = reinterpret_cast<HDC>(wParam);
            SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
            SetBkColor(dc, GetSysColor(COLOR_WINDOW));
            // A system colour brush belongs to the system and must not be deleted.
            return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW));
        }
        break;
    case WM_DPICHANGED: {
        // Set before the window is resized, because SetWindowPos can send WM_SIZE at once and that
        // handler lays out with `m_dpi`. The later `layOut` covers a move that leaves the size
        // unchanged.
        m_dpi = HIWORD(wParam);
        const RECT &suggested = *reinterpret_cast<const RECT *>(lParam);
        SetWindowPos(m_window, nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
                     suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
        layOut();
        return 0;
    }
    case WM_CLOSE:
        // DefWindowProcW would destroy the window here, and the next `showReport` needs it and its
        // controls.
        ShowWindow(m_window, SW_HIDE);
        return 0;
    default:
        break;
    }
    return DefWindowProcW(m_window, message, wParam, lParam);
}

} // namespace pravelo
