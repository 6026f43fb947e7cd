#pragma once

// The press flow of the strip, shared by every front end. The design's published names, romanised Japanese
// as the program's users and their notes know them, and where each lives (kMenuItems, kStrip and kAbout are
// in capture/StripDesign.h; each front end's TForm1 has a member of every item's and control's name):
// clang-format off
//   gamenCap        screen capture: one press, copy, turn, output      StripController
//   kaiten          rotation; kaitenKakdo: the angle in degrees        StripController
//   failSeibuTime   the timestamped backup                             StripController
//   failseibu       file save under a chosen name                      StripController
//   insatu          printing                                           StripController
//   clipCopi        clipboard copy                                     StripController
//   iniKaku         write the settings file; iniYomu: read it          StripController
//   outModo         output mode (print, file save, clipboard)          StripController, settings/OutputMode.h
//   ednow           the clock text ("now") that names backups          kStrip.clock; TForm1::ednow
//   btnGamPrint     the capture button (gamen insatsu: screen print)   kStrip.button; TForm1::btnGamPrint
//   Edit1           the name line                                      kStrip.nameLine; TForm1::Edit1
//   pmKaiten0..270  the angle items (kaiten: rotation)                 kMenuItems; TForm1's members
//   pmInsatu, pmSave, pmClip  the mode items                           kMenuItems; TForm1's members
//   pmAbout         the About item; the window is TForm2               kMenuItems; kAbout
//   pmSyuryo        the item that ends the program (shuuryou: end)     kMenuItems
//   pmSimeiNitizi   prints name and time under the picture             kMenuItems
//                   (shimei nichiji: name, date and time)
//   pmTeisyutu      chooses the hand-in folder (teishutsu: hand-in)    kMenuItems
//   pmDousaKakunin  the self-check (dousa kakunin: checking it works)  kMenuItems; check/SelfCheck.h
//   N1, N2, N3      the menu's separators                              kMenuItems
// clang-format on

#include "capture/CapturePipeline.h"
#include "capture/ClockText.h"
#include "capture/ErrorHandler.h"
#include "capture/StripDesign.h"
#include "check/SelfCheck.h"
#include "output/HandInBox.h"
#include "ports/Printer.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pravelo {

class StripWindow;

enum class MouseButton { Left, Right, Other };

// What the main window does around a press: the program state (angle, mode), the settings read when shown
// and written after each press and on close, a press from the copy to the output, and every failure shown by
// one error handler. Each front end's TForm1 forwards its events and published methods here.
class StripController {
public:
    // `now` is the clock the clock text shows.
    StripController(StripWindow &window, StripServices services,
                    std::function<LocalTime()> now = localTimeNow);

    // FormCreate: the mode starts as print, and the clock text is set at once, so that no backup is ever
    // named after the placeholder.
    void formCreate();
    // Timer1Timer: the clock text shows the time now, and how handing in the waiting pictures at start ended
    // once it has.
    void clockTick();
    // FormShow: the settings are read at the first display only (a re-show after a capture without the strip
    // keeps what the user typed and chose). True at the first display, which the front end then centres.
    bool formShow();
    // FormCloseQuery: writes the settings; false (and the error shown) when that failed.
    bool formCloseQuery();
    // A close request (the menu, the system): true when the strip closes now, its settings written or the
    // failure shown (a failed write never keeps the strip open: it has no other way out). During a press,
    // which still reads the name line and writes the settings, false: the close waits, and the press's end
    // reports it.
    bool requestClose();
    // btnGamPrintMouseDown: left with the strip, right without it, any other button no capture; then the
    // settings are written. A failure ends the press and is shown. True when a close was asked for during the
    // press: the front end closes now, and its requestClose() then answers true without writing again when
    // the press wrote the settings.
    bool btnGamPrintMouseDown(MouseButton button);
    // A menu item chosen (its position in kMenuItems): the angle, the mode and the name-and-time switch
    // change here. Returns the item's action; About and Close are the front end's to do.
    MenuAction menuChosen(std::size_t item);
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
    // Shows, once, how handing in the waiting pictures at start ended when one still waits; clockTick calls
    // it. A hand-in press says it itself.
    void showHandInOutcome();
    // The menu item "動作確認...": each part checked once, with this run's places, the hand-in folder as
    // chosen now and the monitor the strip is on; the front end shows the report.
    CheckReport selfCheck(const SystemFacts &facts, std::shared_ptr<FileProbe> files = systemFileProbe());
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

    // The raw capture and the rotated result of the last press.
    const Image &raw() const { return m_pipeline.raw(); }
    const Image &rotated() { return m_pipeline.rotated(); }
    CapturePipeline &pipeline() { return m_pipeline; }
    ErrorHandler &errors() { return m_errors; }

private:
    // What the strip showed at a press, for the page of that press.
    struct PressMoment {
        std::string nameLine;
        std::string clockText;
    };
    PageCaption pressCaption() const;
    // When "未提出" itself cannot be written: the picture straight into the folder, with the same bounded
    // wait; when that fails too, said plainly that the picture was saved nowhere.
    // Why a delivery stopped, naming the folder that refused.
    std::string haltText(const DeliveryReport &report) const;
    // Tells of pictures the box passed over, by name and reason.
    void tellStuck(std::vector<StuckPicture> stuck);
    void handInDirectly(const std::filesystem::path &folder, const std::function<std::string(int)> &nameFor,
                        std::vector<std::uint8_t> bytes, const std::string &boxFailure);

    StripWindow &m_window;
    StripServices m_services;
    std::function<LocalTime()> m_now;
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
    bool m_pressing = false;
    bool m_closeAsked = false;   // during the press
    bool m_closeWritten = false; // the press the close waited for wrote the settings
};

} // namespace pravelo
