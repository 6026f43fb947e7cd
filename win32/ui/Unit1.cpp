#include "win32/ui/Unit1.h"

#include "base/AppError.h"
#include "capture/StripDesign.h"
#include "settings/Settings.h"
#include "win32/platform/GdiScreenSource.h"
#include "win32/platform/ProgramFacts.h"
#include "win32/platform/WideText.h"
#include "win32/ui/CheckWindow.h"
#include "win32/ui/Unit2.h"
#include "win32/ui/WindowSupport.h"

#include <commctrl.h>
#include <oleacc.h>
#include <windowsx.h>

#include <exception>
#include <string>

namespace pravelo {

namespace {

constexpr wchar_t kWindowClass[] = L"PraveloForm1";
// Physical pixels, at every display, whatever the monitor's density: the strip is as designed.
constexpr int kClientWidth = kStrip.client.width;
constexpr int kClientHeight = kStrip.client.height;

constexpr UINT_PTR kTimerId = 1;
// Posted at the first display, handled once the strip is on screen and its first messages are done.
constexpr UINT kPrepareFirstPress = WM_APP + 1;

enum ControlId : int { kButtonId = 100, kEditId, kClockId };
// The strip's menu items' ids: the first plus their positions in kMenuItems.
constexpr WORD kFirstMenuId = 200;

void appendItem(HMENU menu, UINT flags, UINT_PTR id, const wchar_t *caption) {
    if (!AppendMenuW(menu, flags, id, caption))
        failWithLastError("メニューを作れません");
}

// The strip's items from the design; checks as `checksFrom` has them.
void appendStripItems(HMENU menu, HMENU checksFrom = nullptr) {
    for (std::size_t i = 0; i < kMenuItems.size(); ++i) {
        const MenuItemDesign &design = kMenuItems[i];
        if (design.action == MenuAction::Separator) {
            appendItem(menu, MF_SEPARATOR, 0, nullptr);
            continue;
        }
        const UINT id = kFirstMenuId + UINT(i);
        UINT flags = MF_STRING;
        if (checksFrom && (GetMenuState(checksFrom, id, MF_BYCOMMAND) & MF_CHECKED))
            flags |= MF_CHECKED;
        appendItem(menu, flags, id, wideFromUtf8(design.caption).c_str());
        if (design.radio) {
            // A radio item shows a bullet when checked.
            MENUITEMINFOW info{};
            info.cbSize = sizeof info;
            info.fMask = MIIM_FTYPE;
            info.fType = MFT_STRING | MFT_RADIOCHECK;
            SetMenuItemInfoW(menu, id, FALSE, &info);
        }
    }
}

LRESULT CALLBACK nameLineProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                              DWORD_PTR form);

POINT keyboardMenuPlace(HWND control) {
    // Under the control, as the system places a menu opened from the keyboard.
    RECT place{};
    GetWindowRect(control, &place);
    return POINT{place.left, place.bottom};
}

std::wstring windowText(HWND window) {
    std::wstring text(std::size_t(GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(std::size_t(GetWindowTextW(window, text.data(), int(text.size()))));
    return text;
}

} // namespace

TForm1::TForm1(HINSTANCE instance, Form1Services services)
    : m_services(std::move(services)), m_strip(*this, m_services.strip) {
    static const bool registered = [instance] {
        // The window colour (white as designed where text fields are white), read at each painting: a changed
        // or high-contrast scheme shows at once.
        registerWindowClass(instance, kWindowClass, WndProc, reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1));
        return true;
    }();
    (void)registered;
    buildMenu();
    // A caption without a system menu: a title bar to move the strip by, and no buttons. Fixed size.
    m_window = CreateWindowExW(WS_EX_TOPMOST, kWindowClass, wideFromUtf8(kStrip.designedCaption).c_str(),
                               WS_OVERLAPPED | WS_CAPTION | WS_CLIPCHILDREN, CW_USEDEFAULT, CW_USEDEFAULT,
                               kStrip.designedClient.width, kStrip.designedClient.height, nullptr, nullptr,
                               instance, this);
    if (!m_window)
        failWithLastError("ウインドウを作れません");
    try {
        createControls(instance);
        m_services.locator.setWindow(m_window);
        FormCreate();
    } catch (...) {
        DestroyWindow(m_window);
        throw;
    }
}

TForm1::~TForm1() {
    if (m_window)
        DestroyWindow(m_window);
}

void TForm1::buildMenu() {
    m_menu.reset(CreatePopupMenu());
    if (!m_menu)
        failWithLastError("メニューを作れません");
    PopupMenu1 = m_menu.get();
    appendStripItems(PopupMenu1);
}

void TForm1::createControls(HINSTANCE instance) {
    // The strip's few pixels hold little room: a face with kana and kanji of its own, at the design's
    // heights.
    const std::wstring face = japaneseFace();
    m_buttonFont = makeFont(face, kStrip.button.fontHeight);
    m_editFont = makeFont(face, kStrip.nameLine.fontHeight);

    m_button = std::make_unique<CaptureButton>(
        m_window, kButtonId, kStrip.button.place, wideFromUtf8(kStrip.button.text),
        wideFromUtf8(kStrip.buttonHint), [this](MouseButton button, bool byKeyboard) {
            // A press from the keyboard gives it back to the strip when the strip shows again.
            m_keyboardPress = byKeyboard;
            btnGamPrintMouseDown(button);
            m_keyboardPress = false;
        });
    btnGamPrint = m_button->handle();

    const auto edit = [&](int id, const Rect &place, const std::wstring &text, DWORD shown) {
        const HWND control =
            CreateWindowExW(WS_EX_CLIENTEDGE, L"EDIT", text.c_str(), WS_CHILD | shown | ES_AUTOHSCROLL,
                            place.x, place.y, place.width, place.height, m_window,
                            reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance, nullptr);
        if (!control)
            failWithLastError("入力欄を作れません");
        return control;
    };
    Edit1 = edit(kEditId, kStrip.nameLine.place, wideFromUtf8(kDefaultNameLine), WS_VISIBLE | WS_TABSTOP);
    // Never seen, and no tab stop: the clock text is read back from it, as from the design's control outside
    // the strip.
    ednow = edit(kClockId, kStrip.clock.place, wideFromUtf8(kStrip.clock.text), 0);
    if (!SetWindowSubclass(Edit1, nameLineProc, 1, reinterpret_cast<DWORD_PTR>(this)))
        failWithLastError("入力欄を作れません");
    // No label before it to take a name from.
    annotateControl(Edit1, PROPID_ACC_NAME, wideFromUtf8(kStrip.nameLineName));

    if (m_buttonFont)
        SendMessageW(btnGamPrint, WM_SETFONT, reinterpret_cast<WPARAM>(m_buttonFont.get()), FALSE);
    if (m_editFont)
        SendMessageW(Edit1, WM_SETFONT, reinterpret_cast<WPARAM>(m_editFont.get()), FALSE);
    // The design's first control in the tab order.
    m_focus = btnGamPrint;
}

void TForm1::FormCreate() {
    SetWindowTextW(m_window, wideFromUtf8(kStrip.caption).c_str());
    m_strip.formCreate();
    if (!SetTimer(m_window, kTimerId, UINT(kStrip.clockInterval.count()), nullptr))
        failWithLastError("タイマーを使えません");
}

void TForm1::show(int showCommand) {
    ShowWindow(m_window, showCommand);
    UpdateWindow(m_window);
}

void TForm1::FormShow() {
    const bool first = m_strip.formShow();
    setClientSize(m_window, kClientWidth, kClientHeight);
    if (first) {
        centreOnWorkArea(m_window);
        PostMessageW(m_window, kPrepareFirstPress, 0, 0);
    }
}

void TForm1::close() {
    // A close asked for while a dialog of a press is open waits for the press, whose end closes.
    if (!m_strip.requestClose())
        return;
    if (m_services.about)
        m_services.about->hide();
    DestroyWindow(m_window);
}

void TForm1::btnGamPrintMouseDown(MouseButton button) {
    if (m_strip.btnGamPrintMouseDown(button))
        close();
}

void TForm1::Timer1Timer() {
    m_strip.clockTick();
}

bool TForm1::translateKeys(MSG &message) {
    // Tab and Shift+Tab between the button and the name line, as in a dialog.
    return IsDialogMessageW(m_window, &message) != 0;
}

void TForm1::popupMenu(LPARAM screenPoint) {
    POINT at{GET_X_LPARAM(screenPoint), GET_Y_LPARAM(screenPoint)};
    if (screenPoint == -1) {
        // From the keyboard: at the control that has it.
        const HWND focus = GetFocus();
        at = keyboardMenuPlace(focus && IsChild(m_window, focus) ? focus : btnGamPrint);
    }
    TrackPopupMenu(PopupMenu1, TPM_LEFTALIGN | TPM_TOPALIGN | TPM_RIGHTBUTTON, at.x, at.y, 0, m_window,
                   nullptr);
}

void TForm1::nameLineMenu(LPARAM screenPoint) {
    POINT at{GET_X_LPARAM(screenPoint), GET_Y_LPARAM(screenPoint)};
    if (screenPoint == -1)
        at = keyboardMenuPlace(Edit1);
    UniqueMenu menu(CreatePopupMenu());
    if (!menu)
        failWithLastError("メニューを作れません");
    // Enabled as the edit's own menu enables them.
    DWORD first = 0;
    DWORD last = 0;
    SendMessageW(Edit1, EM_GETSEL, reinterpret_cast<WPARAM>(&first), reinterpret_cast<LPARAM>(&last));
    const bool selected = first != last;
    const DWORD length = DWORD(GetWindowTextLengthW(Edit1));
    // The edit's items: what each sends the name line, and whether it can act now; no caption: a separator.
    struct EditItem {
        UINT message;
        const wchar_t *caption;
        bool enabled;
        WPARAM wParam = 0;
        LPARAM lParam = 0;
    };
    const EditItem items[] = {
        {EM_UNDO, L"元に戻す(&U)", SendMessageW(Edit1, EM_CANUNDO, 0, 0) != 0},
        {0, nullptr, false},
        {WM_CUT, L"切り取り(&T)", selected},
        {WM_COPY, L"コピー(&C)", selected},
        {WM_PASTE, L"貼り付け(&P)", IsClipboardFormatAvailable(CF_UNICODETEXT) != 0},
        {WM_CLEAR, L"削除(&D)", selected},
        {0, nullptr, false},
        {EM_SETSEL, L"すべて選択(&A)", length > 0 && !(first == 0 && last == length), 0, -1},
        {0, nullptr, false},
    };
    // The edit items' ids are their positions plus one, below the strip's.
    for (std::size_t i = 0; i < std::size(items); ++i)
        appendItem(menu.get(),
                   items[i].caption ? MF_STRING | (items[i].enabled ? MF_ENABLED : MF_GRAYED) : MF_SEPARATOR,
                   i + 1, items[i].caption);
    appendStripItems(menu.get(), PopupMenu1);

    SetFocus(Edit1);
    const UINT chosen =
        UINT(TrackPopupMenu(menu.get(), TPM_LEFTALIGN | TPM_TOPALIGN | TPM_RIGHTBUTTON | TPM_RETURNCMD, at.x,
                            at.y, 0, m_window, nullptr));
    if (chosen >= 1 && chosen <= std::size(items))
        SendMessageW(Edit1, items[chosen - 1].message, items[chosen - 1].wParam, items[chosen - 1].lParam);
    else if (chosen != 0)
        menuCommand(WORD(chosen));
}

namespace {
LRESULT CALLBACK nameLineProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                              DWORD_PTR form) {
    if (message == WM_CONTEXTMENU) {
        reinterpret_cast<TForm1 *>(form)->nameLineMenu(lParam);
        return 0;
    }
    if (message == WM_NCDESTROY) {
        clearAnnotations(window, {PROPID_ACC_NAME});
        RemoveWindowSubclass(window, nameLineProc, 1);
    }
    return DefSubclassProc(window, message, wParam, lParam);
}
} // namespace

bool TForm1::menuCommand(WORD id) {
    if (id < kFirstMenuId || id >= kFirstMenuId + kMenuItems.size())
        return false;
    switch (m_strip.menuChosen(std::size_t(id - kFirstMenuId))) {
    case MenuAction::About:
        if (m_services.about)
            m_services.about->showAbout();
        break;
    case MenuAction::Close:
        // As a close request from the system would.
        SendMessageW(m_window, WM_CLOSE, 0, 0);
        break;
    case MenuAction::SelfCheck:
        if (m_services.check)
            m_services.check->showReport(m_strip.selfCheck(programFacts()).text());
        break;
    default:
        break;
    }
    return true;
}

void TForm1::dpiChanged(const RECT &suggested) {
    // The system's place on the new monitor, with the frame it draws there; the client area stays 500 x 40.
    SetWindowPos(m_window, nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
                 suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
    setClientSize(m_window, kClientWidth, kClientHeight);
}

LRESULT CALLBACK TForm1::WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return formProcedure<TForm1>(window, message, wParam, lParam);
}

UINT TForm1::raiseMessage() {
    static const UINT message = RegisterWindowMessageW(L"Pravelo.RaiseStrip");
    return message;
}

HWND TForm1::findRunning() {
    return FindWindowW(kWindowClass, nullptr);
}

void TForm1::bringToFront() {
    // Restored whatever the system thinks of it: a window manager may have minimised it behind its back.
    ShowWindow(m_window, SW_RESTORE);
    SetWindowPos(m_window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    SetForegroundWindow(m_window);
    SetFocus(Edit1);
}

LRESULT TForm1::handleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == raiseMessage() && message != 0) {
        bringToFront();
        return 0;
    }
    switch (message) {
    case WM_SHOWWINDOW:
        // Each time the strip becomes visible: the first display and every return after a capture without it.
        if (wParam && lParam == 0)
            FormShow();
        break;
    case kPrepareFirstPress:
        m_strip.prepareFirstPress();
        return 0;
    case WM_TIMER:
        if (wParam == kTimerId) {
            Timer1Timer();
            return 0;
        }
        break;
    case WM_CONTEXTMENU: {
        // On the strip itself and from the keyboard; the title bar keeps the system's behaviour, the name
        // line has a menu of its own.
        if (lParam != -1) {
            POINT at{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            RECT client;
            GetClientRect(m_window, &client);
            ScreenToClient(m_window, &at);
            if (!PtInRect(&client, at))
                break;
        }
        popupMenu(lParam);
        return 0;
    }
    case WM_COMMAND:
        // Menu items only: the button acts on presses, never on clicks.
        if (lParam == 0 && HIWORD(wParam) == 0 && menuCommand(LOWORD(wParam)))
            return 0;
        break;
    case WM_CTLCOLORBTN:
        // The corners around the button show the strip's colour.
        return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW));
    case WM_SYSCOLORCHANGE:
        // The controls learn it only from their parent; then everything is painted in the new colours.
        forwardToChildren(m_window, message, wParam, lParam);
        RedrawWindow(m_window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
        return 0;
    case WM_ACTIVATE:
        if (LOWORD(wParam) == WA_INACTIVE) {
            const HWND focus = GetFocus();
            if (focus && IsChild(m_window, focus))
                m_focus = focus;
        }
        break;
    case WM_SETFOCUS:
        if (m_focus && IsWindow(m_focus)) {
            SetFocus(m_focus);
            return 0;
        }
        break;
    case WM_DPICHANGED:
        dpiChanged(*reinterpret_cast<const RECT *>(lParam));
        return 0;
    case WM_CLOSE:
        close();
        return 0;
    case WM_QUERYENDSESSION:
        // The system is ending the session: the settings are written as at any close.
        m_strip.formCloseQuery();
        return TRUE;
    case WM_DESTROY:
        KillTimer(m_window, kTimerId);
        PostQuitMessage(0);
        return 0;
    default:
        break;
    }
    return DefWindowProcW(m_window, message, wParam, lParam);
}

void TForm1::hideStrip() {
    ShowWindow(m_window, SW_HIDE);
}

void TForm1::showStrip() {
    // Back where it was, without taking the keyboard from the window the user works in; a press from the
    // keyboard was made in the strip, which takes it back, on the control that had it.
    ShowWindow(m_window, m_keyboardPress ? SW_SHOW : SW_SHOWNA);
    if (m_keyboardPress) {
        SetForegroundWindow(m_window);
        SetFocus(m_focus);
    }
    // Painted now: the outputs that follow keep the thread busy before any dialog lets it paint.
    RedrawWindow(m_window, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
}

WindowPlace TForm1::place() {
    return m_services.locator.place(m_window);
}

std::string TForm1::nameLine() const {
    return utf8FromWide(windowText(Edit1));
}

void TForm1::setNameLine(const std::string &text) {
    SetWindowTextW(Edit1, wideFromUtf8(text).c_str());
}

std::string TForm1::clockText() const {
    return utf8FromWide(windowText(ednow));
}

void TForm1::setClockText(const std::string &text) {
    SetWindowTextW(ednow, wideFromUtf8(text).c_str());
}

void TForm1::checkRadioItem(std::optional<std::size_t> item) {
    // No item: the checks stay as they were.
    if (!item)
        return;
    const auto [first, last] = radioGroupOf(*item);
    CheckMenuRadioItem(PopupMenu1, UINT(kFirstMenuId + first), UINT(kFirstMenuId + last),
                       UINT(kFirstMenuId + *item), MF_BYCOMMAND);
}

void TForm1::checkAngle(int angle) {
    checkRadioItem(menuItemFor(MenuAction::Angle, angle));
}

void TForm1::checkMode(int mode) {
    checkRadioItem(menuItemFor(MenuAction::Mode, mode));
}

void TForm1::checkNameAndTime(bool on) {
    CheckMenuItem(PopupMenu1, UINT(kFirstMenuId + *menuItemFor(MenuAction::NameAndTime)),
                  MF_BYCOMMAND | (on ? MF_CHECKED : MF_UNCHECKED));
}

} // namespace pravelo
