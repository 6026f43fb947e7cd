#pragma once

// The window keeps the romanised Japanese names its users and their notes know it by; the glossary is in
// capture/StripController.h, which does the work. Also:
//   ednow          the clock text ("now") that names backups
//   pmSyuryo       the menu item that ends the program (shuuryou: end)
//   pmSimeiNitizi  the menu item that prints the name and the time under the picture (shimei nichiji:
//                  name, date and time)

#include "capture/StripController.h"
#include "ports/StripWindow.h"
#include "win32/platform/GdiHandles.h"
#include "win32/ui/CaptureButton.h"

#include <chrono>
#include <filesystem>
#include <memory>

namespace pravelo {

class Clipboard;
class Dialogs;
class GdiScreenSource;
class ImageEncoder;
class Printer;
class TForm2;

// What the main window needs from the system, chosen once by the program entry.
struct Form1Services {
    GdiScreenSource &screen;
    Dialogs &dialogs;
    Clipboard &clipboard;
    Printer &printer;
    ImageEncoder &encoder;
    // Where the program entry decided the settings file and the backups go.
    std::filesystem::path settingsFile;
    std::filesystem::path backupFolder;
    TForm2 *about = nullptr;
    std::chrono::milliseconds captureSettleTime{500};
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

    // Program state.
    int kaitenKakdo() const { return m_strip.kaitenKakdo(); }
    OutputMode outModo() const { return m_strip.outModo(); }
    // Also check the matching menu item; a value without an item leaves the checks as they were.
    void setAngle(int angle) { m_strip.setAngle(angle); }
    void setMode(OutputMode mode) { m_strip.setMode(mode); }
    StripController &strip() { return m_strip; }

    // The capture workflow, as StripController's; each raises AppError on failure.
    void gamenCap(bool formOn, int rotKakdo) { m_strip.gamenCap(formOn, rotKakdo); }
    void kaiten(int kakdo) { m_strip.kaiten(kakdo); }
    void insatu() { m_strip.insatu(); }
    void failseibu() { m_strip.failseibu(); }
    void failSeibuTime() { m_strip.failSeibuTime(); }
    void clipCopi() { m_strip.clipCopi(); }
    void iniKaku() { m_strip.iniKaku(); }
    void iniYomu() { m_strip.iniYomu(); }

    // Event handlers.
    void btnGamPrintMouseDown(MouseButton button);
    void pmKaiten0Click() { setAngle(0); }
    void pmkaiten90Click() { setAngle(90); }
    void pmkaiten180Click() { setAngle(180); }
    void pmkaiten270Click() { setAngle(270); }
    void pmInsatuClick() { setMode(OutputMode::Print); }
    void pmSaveClick() { setMode(OutputMode::FileSave); }
    void pmClipClick() { setMode(OutputMode::Clipboard); }
    void pmAboutClick();
    void pmSyuryoClick();
    void pmSimeiNitiziClick() { m_strip.setNameAndTime(!m_strip.printsNameAndTime()); }
    void Timer1Timer();

    HWND btnGamPrint = nullptr;
    HWND Edit1 = nullptr;
    HWND ednow = nullptr;
    HMENU PopupMenu1 = nullptr;

private:
    static LRESULT CALLBACK WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT handleMessage(UINT message, WPARAM wParam, LPARAM lParam);

    void FormCreate();
    void FormShow();
    void FormCloseQuery();
    void close();
    void buildMenu();
    void createControls(HINSTANCE instance);
    void popupMenu(LPARAM screenPoint);
    bool menuCommand(WORD id);
    void dpiChanged(const RECT &suggested);

    // StripWindow
    void hideStrip() override;
    void showStrip() override;
    WindowPlace place() override;
    std::string nameLine() const override;
    void setNameLine(const std::string &text) override;
    std::string clockText() const override;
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
    HWND m_focus = nullptr; // the control that had the keyboard when the strip was last left
    bool m_pressing = false;
    bool m_closeAfterPress = false;
};

} // namespace pravelo
