#include "win32/ui/Unit1.h"

#include "capture/ClockText.h"
#include "capture/HelpText.h"
#include "base/AppError.h"
#include "settings/Settings.h"
#include "win32/platform/GdiScreenSource.h"
#include "win32/platform/WideText.h"
#include "win32/ui/Unit2.h"
#include "win32/ui/WindowSupport.h"

#include <windowsx.h>

#include <exception>
#include <string>

namespace pravelo {

namespace {

constexpr wchar_t kWindowClass[] = L"PraveloForm1";
const std::wstring kCaptureHint =
    L"左クリック:フォーム含めてキャプチャー、右クリック:フォーム隠してキャプチャー";
// Physical pixels, at every display, whatever the monitor's density: the strip is as designed.
constexpr int kClientWidth = 500;
constexpr int kClientHeight = 40;
// The design's controls; only the first two lie inside the client area.
constexpr Rect kButtonPlace{0, 2, 73, 25};
constexpr Rect kEditPlace{75, 2, 420, 32};
constexpr Rect kClockPlace{568, 8, 121, 21};
constexpr int kButtonFontHeight = 13;
constexpr int kEditFontHeight = 20;

constexpr UINT_PTR kTimerId = 1;
constexpr UINT kTimerInterval = 500;
// Posted at the first display, handled once the strip is on screen and its first messages are done.
constexpr UINT kPrepareFirstPress = WM_APP + 1;

enum ControlId : int { kButtonId = 100, kEditId, kClockId };
enum MenuId : WORD {
    pmKaiten0 = 200,
    pmkaiten90,
    pmkaiten180,
    pmkaiten270,
    pmInsatu,
    pmSave,
    pmClip,
    pmAbout,
    pmSyuryo,
    pmSimeiNitizi,
};

std::wstring windowText(HWND window) {
    std::wstring text(std::size_t(GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(std::size_t(GetWindowTextW(window, text.data(), int(text.size()))));
    return text;
}

} // namespace

TForm1::TForm1(HINSTANCE instance, Form1Services services)
    : m_services(std::move(services)),
      m_strip(StripServices{*this, m_services.screen, m_services.dialogs, m_services.clipboard,
                            m_services.printer, m_services.encoder, m_services.settingsFile,
                            m_services.backupFolder, m_services.captureSettleTime}) {
    static const bool registered = [instance] {
        registerWindowClass(instance, kWindowClass, WndProc,
                            static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
        return true;
    }();
    (void)registered;
    buildMenu();
    // A caption without a system menu: a title bar to move the strip by, and no buttons. Fixed size.
    m_window =
        CreateWindowExW(WS_EX_TOPMOST, kWindowClass, L"Pravelo", WS_OVERLAPPED | WS_CAPTION | WS_CLIPCHILDREN,
                        CW_USEDEFAULT, CW_USEDEFAULT, 816, 583, nullptr, nullptr, instance, this);
    if (!m_window)
        failWithLastError("ウインドウを作れません");
    try {
        createControls(instance);
        m_services.screen.setWindow(m_window);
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
    const auto item = [this](WORD id, const wchar_t *caption) {
        if (!AppendMenuW(PopupMenu1, MF_STRING, id, caption))
            failWithLastError("メニューを作れません");
    };
    const auto separator = [this] {
        if (!AppendMenuW(PopupMenu1, MF_SEPARATOR, 0, nullptr))
            failWithLastError("メニューを作れません");
    };
    item(pmKaiten0, L"回転角[0度]");
    item(pmkaiten90, L"回転角[90度]");
    item(pmkaiten180, L"回転角[180度]");
    item(pmkaiten270, L"回転角[270度]");
    separator(); // N1
    item(pmInsatu, L"印刷モード(&P)");
    item(pmSave, L"ファイル保存モード(&F)");
    item(pmClip, L"クリップボードコピーモード(&C)");
    separator(); // N2
    item(pmAbout, L"About");
    item(pmSyuryo, L"Praveloを閉じる(&X)");
    separator(); // N3
    item(pmSimeiNitizi, L"用紙に氏名と日時を印字");
}

void TForm1::createControls(HINSTANCE instance) {
    // The strip's few pixels hold little room: a face with kana and kanji of its own, at the design's
    // heights.
    const std::wstring face = japaneseFace();
    m_buttonFont = makeFont(face, kButtonFontHeight);
    m_editFont = makeFont(face, kEditFontHeight);

    m_button = std::make_unique<CaptureButton>(m_window, kButtonId, kButtonPlace, L"画面印刷", kCaptureHint,
                                               [this](MouseButton button) { btnGamPrintMouseDown(button); });
    btnGamPrint = m_button->handle();

    const auto edit = [&](int id, const Rect &place, const std::wstring &text, DWORD visible) {
        const HWND control = CreateWindowExW(
            WS_EX_CLIENTEDGE, L"EDIT", text.c_str(), WS_CHILD | visible | WS_TABSTOP | ES_AUTOHSCROLL,
            place.x, place.y, place.width, place.height, m_window,
            reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance, nullptr);
        if (!control)
            failWithLastError("入力欄を作れません");
        return control;
    };
    Edit1 = edit(kEditId, kEditPlace, wideFromUtf8(kDefaultNameLine), WS_VISIBLE);
    // Never seen: the clock text is read back from it, as from the design's control outside the strip.
    ednow = edit(kClockId, kClockPlace, L"ednow", 0);

    if (m_buttonFont)
        SendMessageW(btnGamPrint, WM_SETFONT, reinterpret_cast<WPARAM>(m_buttonFont.get()), FALSE);
    if (m_editFont)
        SendMessageW(Edit1, WM_SETFONT, reinterpret_cast<WPARAM>(m_editFont.get()), FALSE);
    // The design's first control in the tab order.
    m_focus = btnGamPrint;
}

void TForm1::FormCreate() {
    SetWindowTextW(m_window, wideFromUtf8(kVersionLine).c_str());
    m_strip.formCreate();
    // Set at once, so that no backup is ever named after the placeholder.
    Timer1Timer();
    if (!SetTimer(m_window, kTimerId, kTimerInterval, nullptr))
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

void TForm1::FormCloseQuery() {
    // Closing goes ahead even when the settings could not be written (the error is shown): the strip has no
    // other way out.
    m_strip.formCloseQuery();
}

void TForm1::close() {
    FormCloseQuery();
    if (m_services.about)
        m_services.about->hide();
    DestroyWindow(m_window);
}

void TForm1::btnGamPrintMouseDown(MouseButton button) {
    m_pressing = true;
    m_strip.btnGamPrintMouseDown(button);
    m_pressing = false;
    if (m_closeAfterPress)
        close();
}

void TForm1::pmAboutClick() {
    if (m_services.about)
        m_services.about->showAbout();
}

void TForm1::pmSyuryoClick() {
    // As a close request from the system would.
    SendMessageW(m_window, WM_CLOSE, 0, 0);
}

void TForm1::Timer1Timer() {
    SetWindowTextW(ednow, wideFromUtf8(pravelo::clockText(localTimeNow())).c_str());
}

void TForm1::popupMenu(LPARAM screenPoint) {
    POINT at{GET_X_LPARAM(screenPoint), GET_Y_LPARAM(screenPoint)};
    if (screenPoint == -1) {
        // From the keyboard: at the strip's top-left corner.
        at = POINT{0, 0};
        ClientToScreen(m_window, &at);
    }
    TrackPopupMenu(PopupMenu1, TPM_LEFTALIGN | TPM_TOPALIGN | TPM_RIGHTBUTTON, at.x, at.y, 0, m_window,
                   nullptr);
}

bool TForm1::menuCommand(WORD id) {
    switch (id) {
    case pmKaiten0:
        pmKaiten0Click();
        return true;
    case pmkaiten90:
        pmkaiten90Click();
        return true;
    case pmkaiten180:
        pmkaiten180Click();
        return true;
    case pmkaiten270:
        pmkaiten270Click();
        return true;
    case pmInsatu:
        pmInsatuClick();
        return true;
    case pmSave:
        pmSaveClick();
        return true;
    case pmClip:
        pmClipClick();
        return true;
    case pmAbout:
        pmAboutClick();
        return true;
    case pmSyuryo:
        pmSyuryoClick();
        return true;
    case pmSimeiNitizi:
        pmSimeiNitiziClick();
        return true;
    default:
        return false;
    }
}

void TForm1::dpiChanged(const RECT &suggested) {
    // The system's place on the new monitor, with the frame it draws there; the client area stays 500 x 40.
    SetWindowPos(m_window, nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
                 suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
    setClientSize(m_window, kClientWidth, kClientHeight);
}

LRESULT CALLBACK TForm1::WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    TForm1 *form = formOf<TForm1>(window, message, lParam);
    if (!form)
        return DefWindowProcW(window, message, wParam, lParam);
    if (message == WM_NCCREATE)
        form->m_window = window; // the messages of CreateWindowExW come before it returns
    if (message == WM_NCDESTROY) {
        form->m_window = nullptr;
        return DefWindowProcW(window, message, wParam, lParam);
    }
    try {
        return form->handleMessage(message, wParam, lParam);
    } catch (...) {
        // Nothing may unwind through the system's frames: shown like every other failure.
        form->m_strip.errors().run([failure = std::current_exception()] { std::rethrow_exception(failure); });
        return 0;
    }
}

LRESULT TForm1::handleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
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
        // line its own edit menu.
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
        // The corners around the button show the strip's white.
        return reinterpret_cast<LRESULT>(GetStockObject(WHITE_BRUSH));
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
        // A close asked for while a dialog of a press is open waits for the press: the press still reads the
        // name line and writes the settings.
        if (m_pressing)
            m_closeAfterPress = true;
        else
            close();
        return 0;
    case WM_QUERYENDSESSION:
        // The system is ending the session: the settings are written as at any close.
        FormCloseQuery();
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
    // Back where it was, without taking the keyboard from the window the user works in.
    ShowWindow(m_window, SW_SHOWNA);
    // Painted now: the outputs that follow keep the thread busy before any dialog lets it paint.
    RedrawWindow(m_window, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
}

WindowPlace TForm1::place() {
    return m_services.screen.place(m_window);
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

void TForm1::checkAngle(int angle) {
    WORD item = 0;
    switch (angle) {
    case 0:
        item = pmKaiten0;
        break;
    case 90:
        item = pmkaiten90;
        break;
    case 180:
        item = pmkaiten180;
        break;
    case 270:
        item = pmkaiten270;
        break;
    default:
        return; // no item: the checks stay as they were
    }
    CheckMenuRadioItem(PopupMenu1, pmKaiten0, pmkaiten270, item, MF_BYCOMMAND);
}

void TForm1::checkMode(int mode) {
    WORD item = 0;
    switch (OutputMode(mode)) {
    case OutputMode::Print:
        item = pmInsatu;
        break;
    case OutputMode::FileSave:
        item = pmSave;
        break;
    case OutputMode::Clipboard:
        item = pmClip;
        break;
    default:
        return;
    }
    CheckMenuRadioItem(PopupMenu1, pmInsatu, pmClip, item, MF_BYCOMMAND);
}

void TForm1::checkNameAndTime(bool on) {
    CheckMenuItem(PopupMenu1, pmSimeiNitizi, MF_BYCOMMAND | (on ? MF_CHECKED : MF_UNCHECKED));
}

} // namespace pravelo
