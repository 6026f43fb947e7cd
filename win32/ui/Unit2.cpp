#include "win32/ui/Unit2.h"

#include "capture/ErrorHandler.h"
#include "capture/StripDesign.h"
#include "imaging/Geometry.h"
#include "win32/platform/WideText.h"
#include "win32/ui/WindowSupport.h"

#include <exception>
#include <string>

namespace pravelo {

namespace {

constexpr wchar_t kWindowClass[] = L"PraveloForm2";
// The design, in pixels at 96 dpi; scaled to the monitor's density.
constexpr int kClientWidth = kAbout.client.width;
constexpr int kClientHeight = kAbout.client.height;
constexpr Rect kIconPlace = kAbout.icon;
constexpr Rect kLabelPlace = kAbout.label.place;
constexpr Rect kMemoPlace = kAbout.memo.place;
constexpr int kLabelFontHeight = kAbout.label.fontHeight;
constexpr int kMemoFontHeight = kAbout.memo.fontHeight;

// The designed lines, as the memo shows them before FormCreate adds the version line.
std::wstring designedMemoText() {
    std::wstring text;
    for (std::size_t i = 0; i < kHelpLines.size(); ++i) {
        if (i > 0)
            text += L"\r\n";
        text += wideFromUtf8(kHelpLines[i]);
    }
    return text;
}

// Segoe UI as designed (the system links it to its Japanese fonts); where it is missing, a face that has
// the kana and kanji itself.
std::wstring designedFace() {
    const std::wstring designed = wideFromUtf8(kAbout.fontFace);
    return fontInstalled(designed.c_str()) ? designed : japaneseFace();
}

std::wstring windowText(HWND window) {
    std::wstring text(std::size_t(GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(std::size_t(GetWindowTextW(window, text.data(), int(text.size()))));
    return text;
}

} // namespace

TForm2::TForm2(HINSTANCE instance, ErrorHandler &errors) : m_instance(instance), m_errors(errors) {
    static const bool registered = [instance] {
        // The button face as designed, read at each painting: a changed or high-contrast scheme shows at
        // once.
        registerWindowClass(instance, kWindowClass, WndProc, reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1));
        return true;
    }();
    (void)registered;
    // Fixed size, a title bar with the system menu and its close button only.
    m_window = CreateWindowExW(0, kWindowClass, wideFromUtf8(kAbout.caption).c_str(),
                               WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN, CW_USEDEFAULT,
                               CW_USEDEFAULT, kClientWidth, kClientHeight, nullptr, nullptr, instance, this);
    if (!m_window)
        failWithLastError("ウインドウを作れません");
    try {
        lblExeName = CreateWindowExW(0, L"STATIC", wideFromUtf8(kStrip.designedCaption).c_str(),
                                     WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX, 0, 0, 0, 0, m_window,
                                     nullptr, instance, nullptr);
        // Read-only, word wrap and no scroll bars (the caret still scrolls a text that does not fit); the
        // only control that takes the keyboard.
        Memo1 =
            CreateWindowExW(WS_EX_CLIENTEDGE, L"EDIT", designedMemoText().c_str(),
                            WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_MULTILINE | ES_AUTOVSCROLL | ES_READONLY,
                            0, 0, 0, 0, m_window, nullptr, instance, nullptr);
        if (!lblExeName || !Memo1)
            failWithLastError("ウインドウを作れません");
        FormCreate();
        m_dpi = dpiOf(m_window);
        layOut();
    } catch (...) {
        DestroyWindow(m_window);
        throw;
    }
}

TForm2::~TForm2() {
    if (m_window)
        DestroyWindow(m_window);
}

void TForm2::FormCreate() {
    const std::wstring versionLine = wideFromUtf8(kAbout.label.text);
    SetWindowTextW(lblExeName, versionLine.c_str());
    SetWindowTextW(Memo1, (versionLine + L"\r\n\r\n" + windowText(Memo1)).c_str());
}

void TForm2::layOut() {
    const auto at = [this](int designed) { return scaled(designed, m_dpi); };
    const std::wstring face = designedFace();
    m_labelFont = makeFont(face, at(kLabelFontHeight));
    m_memoFont = makeFont(face, at(kMemoFontHeight));
    SendMessageW(lblExeName, WM_SETFONT, reinterpret_cast<WPARAM>(m_labelFont.get()), TRUE);
    SendMessageW(Memo1, WM_SETFONT, reinterpret_cast<WPARAM>(m_memoFont.get()), TRUE);

    // The label is as large as its text.
    SIZE label{at(100), at(kLabelFontHeight)};
    const std::wstring caption = windowText(lblExeName);
    if (const WindowDc dc(lblExeName); dc) {
        const SelectedObject font(dc.get(), m_labelFont ? static_cast<HGDIOBJ>(m_labelFont.get())
                                                        : GetStockObject(DEFAULT_GUI_FONT));
        GetTextExtentPoint32W(dc.get(), caption.c_str(), int(caption.size()), &label);
    }
    SetWindowPos(lblExeName, nullptr, at(kLabelPlace.x), at(kLabelPlace.y), label.cx, label.cy,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    SetWindowPos(Memo1, nullptr, at(kMemoPlace.x), at(kMemoPlace.y), at(kMemoPlace.width),
                 at(kMemoPlace.height), SWP_NOZORDER | SWP_NOACTIVATE);

    // Only one size is in the resources: the system scales it for denser monitors.
    m_icon.reset(static_cast<HICON>(
        LoadImageW(m_instance, kProgramIcon, IMAGE_ICON, at(kIconPlace.width), at(kIconPlace.height), 0)));
    setClientSize(m_window, at(kClientWidth), at(kClientHeight));
    InvalidateRect(m_window, nullptr, TRUE);
}

void TForm2::paint() {
    PAINTSTRUCT paint;
    const HDC dc = BeginPaint(m_window, &paint);
    if (dc && m_icon)
        DrawIconEx(dc, scaled(kIconPlace.x, m_dpi), scaled(kIconPlace.y, m_dpi), m_icon.get(),
                   scaled(kIconPlace.width, m_dpi), scaled(kIconPlace.height, m_dpi), 0, nullptr, DI_NORMAL);
    EndPaint(m_window, &paint);
}

void TForm2::showAbout() {
    if (!m_placed) {
        m_placed = true;
        centreOnWorkArea(m_window);
    }
    ShowWindow(m_window, SW_SHOW);
    SetForegroundWindow(m_window);
}

void TForm2::hide() {
    ShowWindow(m_window, SW_HIDE);
}

bool TForm2::translateKeys(const MSG &message) {
    // Escape closes it as it closes a dialog (the memo would take the key for itself).
    if (message.message != WM_KEYDOWN || message.wParam != VK_ESCAPE || !m_window ||
        (message.hwnd != m_window && !IsChild(m_window, message.hwnd)))
        return false;
    hide();
    return true;
}

LRESULT CALLBACK TForm2::WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return formProcedure<TForm2>(window, message, wParam, lParam);
}

LRESULT TForm2::handleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_PAINT:
        paint();
        return 0;
    case WM_CTLCOLORSTATIC:
        // A read-only edit asks as a static does; the memo keeps the colours of a text field.
        if (reinterpret_cast<HWND>(lParam) == Memo1) {
            const auto dc = reinterpret_cast<HDC>(wParam);
            SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
            SetBkColor(dc, GetSysColor(COLOR_WINDOW));
            return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW));
        }
        break;
    case WM_SYSCOLORCHANGE:
        forwardToChildren(m_window, message, wParam, lParam);
        RedrawWindow(m_window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
        return 0;
    case WM_SETFOCUS:
        if (Memo1) {
            SetFocus(Memo1);
            return 0;
        }
        break;
    case WM_DPICHANGED: {
        m_dpi = HIWORD(wParam);
        const RECT &suggested = *reinterpret_cast<const RECT *>(lParam);
        SetWindowPos(m_window, nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
                     suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
        layOut();
        return 0;
    }
    case WM_CLOSE:
        // Only hidden: the menu shows the same window again.
        hide();
        return 0;
    default:
        break;
    }
    return DefWindowProcW(m_window, message, wParam, lParam);
}

} // namespace pravelo
