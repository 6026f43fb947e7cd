#pragma once

// The strip's and the About window's design, which both front ends build their windows from: the menu's items
// in order, the controls' places, sizes, fonts and captions. Pixels at 96 dpi, relative to the client area;
// texts in UTF-8.

#include "capture/HelpText.h"
#include "imaging/Geometry.h"
#include "settings/OutputMode.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>

namespace pravelo {

// What choosing a menu item does.
enum class MenuAction {
    Separator,
    Angle,        // sets the angle to the item's value
    Mode,         // sets the output mode to the item's value
    About,        // shows the About window (the front end's)
    Close,        // closes the strip, as a close request from the system would (the front end's)
    NameAndTime,  // turns printing the name and the time under the picture on or off
    HandInFolder, // chooses the folder a file-save press hands its picture in to
    SelfCheck,    // checks each part of the program once and shows the report (the front end's window)
};

struct MenuItemDesign {
    std::string_view name;    // the published name: pmKaiten0, N1, ...
    std::string_view caption; // empty for a separator; "&" marks the access key
    int group;
    bool radio;     // checking it clears the other radio items of its group
    bool checkable; // a check item of its own, in no radio group
    MenuAction action;
    int value; // the angle or the mode the item sets
};

// PopupMenu1, in menu order. A new item is a row here and, when its action is new, a case in the controller's
// menuChosen (or, for what only a front end can do, in each front end's).
inline constexpr std::array<MenuItemDesign, 15> kMenuItems = {{
    {"pmKaiten0", "回転角[0度]", 1, true, false, MenuAction::Angle, 0},
    {"pmkaiten90", "回転角[90度]", 1, true, false, MenuAction::Angle, 90},
    {"pmkaiten180", "回転角[180度]", 1, true, false, MenuAction::Angle, 180},
    {"pmkaiten270", "回転角[270度]", 1, true, false, MenuAction::Angle, 270},
    {"N1", "", 1, false, false, MenuAction::Separator, 0},
    {"pmInsatu", "印刷モード(&P)", 2, true, false, MenuAction::Mode, int(OutputMode::Print)},
    {"pmSave", "ファイル保存モード(&F)", 2, true, false, MenuAction::Mode, int(OutputMode::FileSave)},
    {"pmClip", "クリップボードコピーモード(&C)", 2, true, false, MenuAction::Mode,
     int(OutputMode::Clipboard)},
    {"N2", "", 2, false, false, MenuAction::Separator, 0},
    {"pmAbout", "About", 2, false, false, MenuAction::About, 0},
    {"pmSyuryo", "Praveloを閉じる(&X)", 2, false, false, MenuAction::Close, 0},
    {"N3", "", 3, false, false, MenuAction::Separator, 0},
    {"pmSimeiNitizi", "用紙に氏名と日時を印字", 3, false, true, MenuAction::NameAndTime, 0},
    {"pmTeisyutu", "提出先フォルダ...", 3, false, false, MenuAction::HandInFolder, 0},
    {"pmDousaKakunin", "動作確認...", 3, false, false, MenuAction::SelfCheck, 0},
}};

// The position in kMenuItems of the item with this action and value; none when no item sets it.
std::optional<std::size_t> menuItemFor(MenuAction action, int value = 0);
// The positions of the first and the last item of the radio group `item` belongs to.
std::pair<std::size_t, std::size_t> radioGroupOf(std::size_t item);

struct ControlDesign {
    std::string_view name;
    Rect place;
    int fontHeight; // pixels; 0: the window's font
    std::string_view text;
};

// The main window, Form1.
struct StripDesign {
    std::string_view designedCaption = "Pravelo";
    std::string_view caption = kVersionLine; // set at creation
    Size designedClient{816, 583};
    Size client{500, 40}; // set at every display, in physical pixels
    std::string_view fontFace = "Tahoma";
    int fontHeight = 11;
    ControlDesign button{"btnGamPrint", Rect{0, 2, 73, 25}, 13, "画面印刷"};
    // The tool tip, and what a screen reader says of the button besides its caption: the mouse first, as it
    // always said, then the keys on a line of their own.
    std::string_view buttonHint =
        "左クリック:フォーム含めてキャプチャー、右クリック:フォーム隠してキャプチャー\n"
        "キー: Space/Enter=フォーム含めてキャプチャー、Shift+Space/Shift+Enter=フォーム隠してキャプチャー、"
        "Shift+F10/アプリケーションキー=メニュー";
    // The name line's text before the settings are read is the stored default.
    ControlDesign nameLine{"Edit1", Rect{75, 2, 420, 32}, 20, ""};
    // What a screen reader calls the name line: it has no label of its own.
    std::string_view nameLineName = "氏名欄";
    // Outside the client area, never seen: the clock text that names backups, "ednow" until it is set.
    ControlDesign clock{"ednow", Rect{568, 8, 121, 21}, 0, "ednow"};
    std::chrono::milliseconds clockInterval{500};
};
inline constexpr StripDesign kStrip{};

// The About window, Form2.
struct AboutDesign {
    std::string_view caption = "Form2";
    Size client{630, 590};
    std::string_view fontFace = "Segoe UI";
    int fontHeight = 12;
    Rect icon{8, 16, 48, 48};
    // Sized to its text; "Pravelo" as designed, the version line from creation on.
    ControlDesign label{"lblExeName", Rect{72, 32, 0, 0}, 20, kVersionLine};
    ControlDesign memo{"Memo1", Rect{8, 80, 609, 489}, 15, ""}; // the help text, below the version line
};
inline constexpr AboutDesign kAbout{};

} // namespace pravelo
