#pragma once

// The press flow of the strip, shared by every front end. Its methods keep the romanised Japanese names the
// program's users and their notes know it by:
//   gamenCap       screen capture (one press: copy, turn, output)
//   kaiten         rotation; kaitenKakdo: the rotation angle in degrees
//   failSeibuTime  the timestamped backup save; failseibu: file save under a chosen name
//   insatu         printing
//   clipCopi       clipboard copy
//   iniKaku        write the settings file; iniYomu: read it
//   outModo        output mode (print, file save, clipboard)

#include "capture/CapturePipeline.h"
#include "capture/ErrorHandler.h"
#include "output/HandInBox.h"
#include "ports/Printer.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

namespace pravelo {

class StripWindow;

struct StripServices {
    StripWindow &window;
    ScreenSource &screen;
    Dialogs &dialogs;
    Clipboard &clipboard;
    Printer &printer;
    ImageEncoder &encoder;
    // Where the program entry decided the settings file and the backups go.
    std::filesystem::path settingsFile;
    std::filesystem::path backupFolder;
    std::chrono::milliseconds settleTime{500};
    // How long a hand-in press waits for the folder before it keeps the picture waiting and says so.
    std::chrono::milliseconds handInWait{3000};
};

enum class MouseButton { Left, Right, Other };

// What the main window does around a press: the program state (angle, mode), the settings read when shown
// and written after each press and on close, a press from the copy to the output, and every failure shown by
// one error handler. Each front end's TForm1 forwards its events and published methods here.
class StripController {
public:
    explicit StripController(StripServices services);

    // FormCreate: the mode starts as print.
    void formCreate();
    // FormShow: the settings are read at the first display only (a re-show after a capture without the strip
    // keeps what the user typed and chose). True at the first display, which the front end then centres.
    bool formShow();
    // FormCloseQuery: writes the settings; false (and the error shown) when that failed.
    bool formCloseQuery();
    // btnGamPrintMouseDown: left with the strip, right without it, any other button no capture; then the
    // settings are written. A failure ends the press and is shown.
    void btnGamPrintMouseDown(MouseButton button);
    // Sets up what the first press would otherwise set up itself, and starts handing in pictures still
    // waiting in "未提出"; called once the strip is on screen.
    void prepareFirstPress();

    int kaitenKakdo() const { return m_angle; }
    OutputMode outModo() const { return m_mode; }
    // Also check the matching menu item.
    void setAngle(int angle);
    void setMode(OutputMode mode);
    // Whether printed pages carry the name line and the press time under the picture; off until chosen.
    bool printsNameAndTime() const { return m_nameAndTime.value_or(false); }
    // The user's choice: also checks the menu item, and is stored from the next settings write on.
    void setNameAndTime(bool on);
    // The folder a file-save press hands its picture in to, with no dialog (UTF-8); empty: none, the save
    // dialog asks.
    std::string handInFolder() const { return m_handInFolder.value_or(std::string()); }
    // The user's choice, stored from the next settings write on; empty: none.
    void setHandInFolder(const std::string &folder);
    // The menu item "提出先フォルダ...": the system's folder chooser, the current folder chosen in it.
    void chooseHandInFolder();
    // Shows, once, how handing in the waiting pictures at start ended when one still waits; the front ends
    // call it from their clock's timer. A hand-in press says it itself.
    void showHandInOutcome();
    // Where pictures wait that the folder did not take.
    const std::filesystem::path &handInOutbox() const { return m_handInBox.folder(); }

    // The steps of a press; each raises AppError. gamenCap runs them in this order: kaiten, then by mode
    // failSeibuTime and insatu (print), failseibu (file save) or clipCopi (clipboard). insatu prints the name
    // line and the time of the last press, as they were at the press, when the pages carry them. failseibu
    // hands the picture in (handIn) when a hand-in folder is set.
    void gamenCap(bool formOn, int rotKakdo);
    void kaiten(int kakdo);
    void failSeibuTime();
    void insatu();
    void failseibu();
    // Keeps the picture in "未提出" under the name of the press's name line and time, hands the waiting
    // pictures in, oldest first, and says how it went; a folder that does not answer in time leaves it
    // waiting.
    void handIn();
    void clipCopi();
    void iniKaku();
    void iniYomu();

    const Image &raw() const { return m_pipeline.raw(); }
    const Image &rotated() { return m_pipeline.rotated(); }
    CapturePipeline &pipeline() { return m_pipeline; }
    ErrorHandler &errors() { return m_errors; }
    const std::filesystem::path &settingsFile() const { return m_services.settingsFile; }

private:
    // What the strip showed at a press, for the page of that press.
    struct PressMoment {
        std::string nameLine;
        std::string clockText;
    };
    PageCaption pressCaption() const;

    StripServices m_services;
    ErrorHandler m_errors;
    CapturePipeline m_pipeline;
    int m_angle = 0;
    OutputMode m_mode = OutputMode::Print;
    std::optional<bool> m_nameAndTime; // none: never stored, never chosen
    std::optional<PressMoment> m_press;
    bool m_shownBefore = false;
    std::optional<std::string> m_handInFolder; // none: never stored, never chosen
    bool m_handInJpeg = false;
    HandInBox m_handInBox;
    HandInCourier m_courier{m_handInBox};
    bool m_startOutcomePending = false;
};

} // namespace pravelo
