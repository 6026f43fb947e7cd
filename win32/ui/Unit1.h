#pragma once

// The window keeps the romanised Japanese names its users and their notes know it by; the glossary, and
// where each name's design lives, is in capture/StripController.h, which does the work.

#include "capture/StripController.h"
#include "ports/StripWindow.h"
#include "win32/platform/GdiHandles.h"
#include "win32/ui/CaptureButton.h"

#include <cstddef>
#include <memory>
#include <optional>

namespace pravelo {

class GdiScreenSource;
class TForm2;
class CheckWindow;

// What the main window needs, chosen once by the program entry: the core's services, and what only this
// front end asks of the system.
struct Form1Services {
    StripServices strip;
    // The strip's screen source (strip.ports.screen), which also says where the strip is.
    GdiScreenSource &locator;
    TForm2 *about = nullptr;
    CheckWindow *check = nullptr; // the self-check's report
};

// The main window: a strip with the capture button and the name line, above all other windows, moved by its
// title bar and closed from its menu. A thin shell over StripController, which holds the program state and
// the press flow.
class TForm1 final : public StripWindow {
public:
    // Makes the window, hidden; raises AppError when the system makes none.
    TForm1(HINSTANCE instance, Form1Services services);
    ~TForm1() override;
    TForm1(const TForm1 &) = delete;
    TForm1 &operator=(const TForm1 &) = delete;

    HWND handle() const { return m_window; }
    // The first display: FormShow reads the settings, then the strip is sized and centred.
    void show(int showCommand);
    // A later start of the program asked for the strip: restored, on top, the name line focused.
    void bringToFront();
    // The message a later start posts to the running strip's window, and how it finds that window.
    static UINT raiseMessage();
    static HWND findRunning();
    // The strip's keys, before the message loop dispatches a message: Tab and Shift+Tab move between the
    // button and the name line. True when the message was handled.
    bool translateKeys(MSG &message);

    // Program state.
    int kaitenKakdo() const { return m_strip.kaitenKakdo(); }
    OutputMode outModo() const { return m_strip.outModo(); }
    StripController &strip() { return m_strip; }

    // Event handlers.
    void btnGamPrintMouseDown(MouseButton button);
    void Timer1Timer();
    // The name line's own menu: the edit's items, then the strip's, so that the strip's menu is reachable
    // from anywhere on it.
    void nameLineMenu(LPARAM screenPoint);

    HWND btnGamPrint = nullptr;
    HWND Edit1 = nullptr;
    HWND ednow = nullptr;
    HMENU PopupMenu1 = nullptr;

private:
    template <class Form> friend LRESULT formProcedure(HWND, UINT, WPARAM, LPARAM);
    static LRESULT CALLBACK WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT handleMessage(UINT message, WPARAM wParam, LPARAM lParam);
    ErrorHandler &errorHandler() { return m_strip.errors(); }

    void FormCreate();
    void FormShow();
    void close();
    void buildMenu();
    void createControls(HINSTANCE instance);
    void popupMenu(LPARAM screenPoint);
    bool menuCommand(WORD id);
    void dpiChanged(const RECT &suggested);
    void checkRadioItem(std::optional<std::size_t> item);

    // StripWindow
    void hideStrip() override;
    void showStrip() override;
    WindowPlace place() override;
    std::string nameLine() const override;
    void setNameLine(const std::string &text) override;
    std::string clockText() const override;
    void setClockText(const std::string &text) override;
    void checkAngle(int angle) override;
    void checkMode(int mode) override;
    void checkNameAndTime(bool on) override;

    Form1Services m_services;
    StripController m_strip;
    UniqueMenu m_menu;
    UniqueFont m_buttonFont;
    UniqueFont m_editFont;
    HWND m_window = nullptr;
    std::unique_ptr<CaptureButton> m_button;
    HWND m_focus = nullptr;       // the control that had the keyboard when the strip was last left
    bool m_keyboardPress = false; // during a press from the keyboard
};

} // namespace pravelo
