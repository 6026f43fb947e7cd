/*
 * Drives the real strip, About and check windows with window messages, while dialogs, printer,
 * encoder and the picture clipboard are fakes that record or refuse. The fixture builds the
 * windows over a temporary folder, so a test that wants stored settings writes them before calling
 * start(). Messages go out through send(), which also empties the queue, so that posted work is
 * done before the next check. Results are read from window styles and texts, menu checks, the
 * fakes' lists and the settings file. Closing the strip leaves a quit message in the thread's
 * queue, which must be taken out before another strip is started.
 */
#include "base/AppError.h"
#include "capture/ErrorHandler.h"
#include "capture/HelpText.h"
#include "ports/Clipboard.h"
#include "ports/Dialogs.h"
#include "ports/ImageEncoder.h"
#include "ports/Printer.h"
#include "settings/Settings.h"
#include "win32/platform/GdiScreenSource.h"
#include "win32/platform/WideText.h"
#include "win32/ui/CheckWindow.h"
#include "win32/ui/Unit1.h"
#include "win32/ui/Unit2.h"

#include <commctrl.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <random>
#include <regex>
#include <string>
#include <vector>

using namespace pravelo;

namespace {

// Keeps the texts instead of opening message boxes, which would wait for a person. The save dialog
// answers as if cancelled.
class FakeDialogs final : public Dialogs {
public:
    std::vector<std::string> informations;
    std::vector<std::string> errors;
    std::optional<SaveTarget> chooseSaveFile() override { return std::nullopt; }
    void information(const std::string &text) override { informations.push_back(text); }
    void error(const std::string &text) override { errors.push_back(text); }
};

// Each capture in clipboard mode adds one picture here, so the tests count captures by the growth
// of the list.
class FakeClipboard final : public Clipboard {
public:
    std::vector<Image> pictures;
    void setImage(const Image &picture) override { pictures.push_back(picture); }
};

// Answers the printer dialog as if cancelled and throws when a job is started, so no test can
// reach a real printer.
class FakePrinter final : public Printer {
public:
    int dialogs = 0;
    bool choose() override {
        ++dialogs;
        return false;
    }
    std::unique_ptr<PrintJob> startJob(const std::string &) override {
        throw AppError("印刷を開始できません (テスト)。");
    }
    std::optional<std::string> defaultPrinterName() override { return std::nullopt; }
};

class FakeEncoder final : public ImageEncoder {
public:
    void encode(const Image &, ImageFormat, std::vector<std::uint8_t> &out, const RowSource &,
                const ByteSink &) override {
        // The same 16 zero bytes for any picture; neither the row source nor the byte sink is
        // called.
        out.assign(16, 0);
    }
};

std::wstring textOf(HWND window) {
    // The length excludes the terminator, so one more character is made for it; GetWindowTextW
    // returns the count without it, and the resize cuts it off. For a window without text the size
    // goes from 1 to 0.
    std::wstring text(std::size_t(GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(std::size_t(GetWindowTextW(window, text.data(), int(text.size()))));
    return text;
}

// Handles what is queued now and returns, without waiting for more.
void pumpMessages() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            // PM_REMOVE has taken the quit message out, so it is posted again. The return is
            // needed too: going on would find the new one, and so on without end.
            PostQuitMessage(int(message.wParam)); // left for the test to see
            return;
        }
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

// The position must exist: for a missing one GetMenuState gives a value with all bits set, which
// would read as checked.
bool checked(HMENU menu, int position) {
    return (GetMenuState(menu, UINT(position), MF_BYPOSITION) & MF_CHECKED) != 0;
}

// The positions of the menu's items, separators counted.
enum Position {
    // Values count up from 0, so kN1 is 4 and kSelfCheck is 14. An item put into the menu needs
    // its place here too, or all later positions point at the wrong item.
    kAngle0,
    kAngle90,
    kAngle180,
    kAngle270,
    kN1,
    kPrint,
    kSave,
    kClip,
    kN2,
    kAboutItem,
    kClose,
    kN3,
    kNameAndTime,
    kHandInFolder,
    kSelfCheck
};

// Counts the strip's context menu requests and keeps them from opening the menu (whose loop would wait for
// a person).
LRESULT CALLBACK countContextMenus(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                   DWORD_PTR count) {
    if (message == WM_CONTEXTMENU) {
        // The counter's address came in as the subclass's reference data, so the int must outlive
        // the subclass.
        ++*reinterpret_cast<int *>(count);
        return 0;
    }
    return DefSubclassProc(window, message, wParam, lParam);
}

// Gives each test its own folder, fakes and windows. Nothing is shown until the test calls
// start().
class FormsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Creating a tiny window that is never shown tells whether windows can be made here at
        // all; without a desktop the test is skipped, not failed.
        const HWND probe =
            CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
        if (!probe)
            GTEST_SKIP() << "no desktop (under Wine: set PRAVELO_WINE_DISPLAY)";
        DestroyWindow(probe);
        // The random number keeps test processes that run at the same time out of each other's
        // settings.
        folder = std::filesystem::temp_directory_path() /
                 ("pravelo-forms-" + std::to_string(std::random_device{}()));
        std::filesystem::create_directories(folder);
    }
    void TearDown() override {
        // The form goes before the About window because it was given a plain pointer to it.
        form.reset();
        about.reset();
        pumpMessages();
        // The closing test leaves a quit message behind.
        MSG quit;
        // Tests in one process share the thread's queue, so a quit message left here would stop
        // the next test's pumpMessages early.
        PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
        std::error_code ignored;
        // With the error code, a folder that cannot be removed does not throw. TearDown also runs
        // after a skip, when the path is still empty.
        std::filesystem::remove_all(folder, ignored);
    }

    // Builds the windows and shows the strip; the reference is good until form is reset. A second
    // call in one test reads the same folder, so it acts like a restart of the program, but the
    // first form must be gone by then, as the windows it points to are replaced.
    TForm1 &start() {
        about = std::make_unique<TForm2>(GetModuleHandleW(nullptr), errors);
        check = std::make_unique<CheckWindow>(GetModuleHandleW(nullptr), errors);
        form = std::make_unique<TForm1>(
            GetModuleHandleW(nullptr),
            Form1Services{StripServices{Ports{screen, dialogs, clipboard, printer, encoder}, settingsFile(),
                                        folder / "BACKUP", std::chrono::milliseconds(0)},
                          screen, about.get(), check.get()});
        // Shown without being activated, so the test does not take the focus from another program
        // by this call.
        form->show(SW_SHOWNA);
        pumpMessages();
        return *form;
    }
    std::filesystem::path settingsFile() const { return folder / "Quorvast.ini"; }
    // SendMessageW returns once the window has handled the message; the pump then handles whatever
    // that posted.
    void send(HWND window, UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
        SendMessageW(window, message, wParam, lParam);
        pumpMessages();
    }

    std::filesystem::path folder;
    GdiScreenSource screen;
    FakeDialogs dialogs;
    // Made from dialogs, so it must stay declared after it.
    ErrorHandler errors{dialogs};
    FakeClipboard clipboard;
    FakePrinter printer;
    FakeEncoder encoder;
    std::unique_ptr<TForm2> about;
    std::unique_ptr<CheckWindow> check;
    std::unique_ptr<TForm1> form;
};

} // namespace

TEST_F(FormsTest, FirstShowGivesAFixedStripCentredAboveOtherWindows) {
    TForm1 &strip = start();
    const HWND window = strip.handle();
    EXPECT_EQ(textOf(window), wideFromUtf8(kVersionLine));
    RECT client;
    GetClientRect(window, &client);
    EXPECT_EQ(client.right, 500);
    EXPECT_EQ(client.bottom, 40);

    const LONG_PTR style = GetWindowLongPtrW(window, GWL_STYLE);
    // WS_CAPTION is two bits, so the whole mask is compared; a window with a border alone would
    // pass a test for non-zero.
    EXPECT_EQ(style & WS_CAPTION, WS_CAPTION) << "a title bar to move it by";
    EXPECT_EQ(style & (WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX), 0)
        << "no buttons, fixed";
    EXPECT_NE(GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_TOPMOST, 0);

    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    ASSERT_TRUE(GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor));
    RECT frame;
    GetWindowRect(window, &frame);
    // The left and right margins may differ by one, since an odd remainder cannot be halved: 1001
    // spare pixels give 500 and 501.
    EXPECT_NEAR(frame.left - monitor.rcWork.left, monitor.rcWork.right - frame.right, 1);
    EXPECT_NEAR(frame.top - monitor.rcWork.top, monitor.rcWork.bottom - frame.bottom, 1);

    // No settings file: the stored defaults.
    EXPECT_EQ(utf8FromWide(textOf(strip.Edit1)), kDefaultNameLine);
    EXPECT_TRUE(checked(strip.PopupMenu1, kAngle270));
    EXPECT_TRUE(checked(strip.PopupMenu1, kPrint));
    EXPECT_TRUE(std::regex_match(textOf(strip.ednow), std::wregex(L"\\d{8}-\\d{6}"))) << "set at creation";
}

TEST_F(FormsTest, StoredValuesAndMenuCommandsCheckTheirItems) {
    // Must come before start(), as the file is read at the first show. The stored 3 is clipboard
    // mode, shown by the check on kClip.
    writeSettings(settingsFile(), StoredSettings{"3年2組 山田", 90, 3});
    TForm1 &strip = start();
    EXPECT_EQ(utf8FromWide(textOf(strip.Edit1)), "3年2組 山田");
    EXPECT_TRUE(checked(strip.PopupMenu1, kAngle90));
    EXPECT_FALSE(checked(strip.PopupMenu1, kAngle270));
    EXPECT_TRUE(checked(strip.PopupMenu1, kClip));

    struct Row {
        const char *name;
        Position item;
        int angle;
        OutputMode mode;
        Position checkedAngle;
        Position checkedMode;
    };
    // The rows build on each other: each command changes the angle or the mode and must leave the
    // other as the row before left it. The first row keeps the clipboard mode from the file;
    // reordering the rows breaks their expected values.
    const Row rows[] = {
        {"angle 0", kAngle0, 0, OutputMode::Clipboard, kAngle0, kClip},
        {"angle 180", kAngle180, 180, OutputMode::Clipboard, kAngle180, kClip},
        {"print mode", kPrint, 180, OutputMode::Print, kAngle180, kPrint},
        {"angle 270", kAngle270, 270, OutputMode::Print, kAngle270, kPrint},
        {"file save mode", kSave, 270, OutputMode::FileSave, kAngle270, kSave},
        {"angle 90", kAngle90, 90, OutputMode::FileSave, kAngle90, kSave},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        send(strip.handle(), WM_COMMAND, GetMenuItemID(strip.PopupMenu1, row.item));
        EXPECT_EQ(strip.kaitenKakdo(), row.angle);
        EXPECT_EQ(strip.outModo(), row.mode);
        // All items of the group are looked at, so an old check that was not taken away fails as
        // well as a missing new one.
        for (const int position : {kAngle0, kAngle90, kAngle180, kAngle270})
            EXPECT_EQ(checked(strip.PopupMenu1, position), position == row.checkedAngle)
                << "item " << position;
        for (const int position : {kPrint, kSave, kClip})
            EXPECT_EQ(checked(strip.PopupMenu1, position), position == row.checkedMode)
                << "item " << position;
    }
    // A value without an item leaves the checks as they were.
    strip.strip().setAngle(45);
    // The angle is now 45, but the check stays on the 90 set by the last row.
    EXPECT_EQ(strip.kaitenKakdo(), 45);
    EXPECT_TRUE(checked(strip.PopupMenu1, kAngle90));
}

// The menu's last item shows the report in a read-only box the admin can copy from.
TEST_F(FormsTest, TheCheckItemShowsTheReportToReadAndCopy) {
    TForm1 &strip = start();
    wchar_t caption[64] = {};
    GetMenuStringW(strip.PopupMenu1, kSelfCheck, caption, 64, MF_BYPOSITION);
    EXPECT_EQ(std::wstring(caption), L"動作確認...");
    send(strip.handle(), WM_COMMAND, GetMenuItemID(strip.PopupMenu1, kSelfCheck));
    EXPECT_TRUE(IsWindowVisible(check->handle()));
    EXPECT_TRUE(GetWindowLongW(check->Memo1, GWL_STYLE) & ES_READONLY);
    EXPECT_TRUE(GetWindowLongW(check->Memo1, GWL_STYLE) & ES_MULTILINE);
    std::wstring report(std::size_t(GetWindowTextLengthW(check->Memo1)) + 1, L'\0');
    report.resize(std::size_t(GetWindowTextW(check->Memo1, report.data(), int(report.size()))));
    // Searching backwards from position 0 can match only at the start, so 0 means that the report
    // begins with this line.
    EXPECT_EQ(report.rfind(L"Pravelo 動作確認\r\n", 0), 0u);
    EXPECT_NE(report.find(L" 設定ファイル: "), std::wstring::npos);

    wchar_t copyCaption[16] = {};
    GetWindowTextW(check->btnCopy, copyCaption, 16);
    EXPECT_EQ(std::wstring(copyCaption), L"コピー");
    // The message a button sends its parent when clicked: its control number in the low word,
    // BN_CLICKED in the high word.
    send(check->handle(), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(check->btnCopy), BN_CLICKED),
         reinterpret_cast<LPARAM>(check->btnCopy));
    // The report goes to the system's clipboard, not to FakeClipboard, so it is read back from
    // there and whatever was on it is lost.
    ASSERT_TRUE(OpenClipboard(nullptr));
    const HANDLE data = GetClipboardData(CF_UNICODETEXT);
    const auto *copied = data ? static_cast<const wchar_t *>(GlobalLock(data)) : nullptr;
    // The handle belongs to the clipboard: it is only locked, never freed, and the text must be
    // compared before CloseClipboard.
    EXPECT_EQ(copied ? std::wstring(copied) : std::wstring(), report);
    if (copied)
        GlobalUnlock(data);
    CloseClipboard();
}

TEST_F(FormsTest, NameAndTimeItemComesAfterASeparatorAndTogglesItsCheck) {
    TForm1 &strip = start();
    // Positions 0 to 14 make 15 items. A wrong count ends the test here, as the positions below
    // would mean other items.
    ASSERT_EQ(GetMenuItemCount(strip.PopupMenu1), kSelfCheck + 1);
    EXPECT_TRUE(GetMenuState(strip.PopupMenu1, kN3, MF_BYPOSITION) & MF_SEPARATOR);
    wchar_t caption[64] = {};
    GetMenuStringW(strip.PopupMenu1, kNameAndTime, caption, 64, MF_BYPOSITION);
    EXPECT_EQ(std::wstring(caption), L"用紙に氏名と日時を印字");
    EXPECT_FALSE(checked(strip.PopupMenu1, kNameAndTime)) << "off by default";

    const UINT item = GetMenuItemID(strip.PopupMenu1, kNameAndTime);
    send(strip.handle(), WM_COMMAND, item);
    EXPECT_TRUE(checked(strip.PopupMenu1, kNameAndTime));
    EXPECT_TRUE(strip.strip().printsNameAndTime());
    EXPECT_TRUE(checked(strip.PopupMenu1, kPrint)) << "in no radio group";
    EXPECT_FALSE(std::filesystem::exists(settingsFile())) << "the menu changes only the program state";
    // Closing is what writes the file; until then the choice lives only in the program.
    send(strip.handle(), WM_CLOSE);
    EXPECT_EQ(readSettings(settingsFile()).printNameAndTime, true);

    // Closing posted a quit message, which pumpMessages puts back. Unless it is removed here, the
    // pump in the second start() would stop at it and leave messages unhandled.
    form.reset();
    pumpMessages();
    MSG quit;
    PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
    // The folder is unchanged, so the new strip finds the file the first one wrote.
    TForm1 &again = start();
    EXPECT_TRUE(checked(again.PopupMenu1, kNameAndTime)) << "read from the file at the first show";
    send(again.handle(), WM_COMMAND, item);
    EXPECT_FALSE(checked(again.PopupMenu1, kNameAndTime));
    EXPECT_FALSE(again.strip().printsNameAndTime());
}

TEST_F(FormsTest, EachMousePressOnTheButtonAndWhatItDoes) {
    writeSettings(settingsFile(), StoredSettings{"名前", 270, 3}); // clipboard: every capture is seen there
    TForm1 &strip = start();
    struct Row {
        const char *name;
        UINT message;
        WPARAM keys;
        bool captures;
    };
    // For a window class that asks for double clicks, the second of two quick presses comes as a
    // DBLCLK message instead of a DOWN one; both must capture.
    const Row rows[] = {
        {"left press", WM_LBUTTONDOWN, MK_LBUTTON, true},
        {"left press in quick succession", WM_LBUTTONDBLCLK, MK_LBUTTON, true},
        {"right press", WM_RBUTTONDOWN, MK_RBUTTON, true},
        {"right press in quick succession", WM_RBUTTONDBLCLK, MK_RBUTTON, true},
        {"middle press", WM_MBUTTONDOWN, MK_MBUTTON, false},
        {"side button press", WM_XBUTTONDOWN, MAKEWPARAM(0, XBUTTON1), false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Without this, a file from the start or from the row before would pass for one written by
        // this press.
        std::filesystem::remove(settingsFile());
        const std::size_t before = clipboard.pictures.size();
        send(strip.btnGamPrint, row.message, row.keys, MAKELPARAM(10, 10));
        EXPECT_EQ(clipboard.pictures.size(), before + (row.captures ? 1 : 0));
        EXPECT_TRUE(std::filesystem::exists(settingsFile())) << "the settings are written after every press";
        EXPECT_TRUE(IsWindowVisible(strip.handle())) << "shown again after a capture without it";
    }
    EXPECT_TRUE(dialogs.errors.empty());
    // One message for each of the four capturing rows; the middle and side buttons add none.
    EXPECT_EQ(dialogs.informations.size(), 4u);
}

// Counts the strip's hidings: a capture without it hides it for the copy.
LRESULT CALLBACK countHides(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                            DWORD_PTR count) {
    // WM_SHOWWINDOW has a zero wParam when the window is about to be hidden.
    if (message == WM_SHOWWINDOW && !wParam)
        ++*reinterpret_cast<int *>(count);
    return DefSubclassProc(window, message, wParam, lParam);
}

// Changes the key table of this thread only, which GetKeyState reads, so no real key is pressed
// for the desktop. The high bit, 0x80, means down. Callers must set it back, or later rows and
// tests would run with Shift held.
void setShift(bool down) {
    BYTE keys[256];
    GetKeyboardState(keys);
    keys[VK_SHIFT] = down ? 0x80 : 0;
    SetKeyboardState(keys);
}

// The keys on the button stand for its mouse buttons, a click message (a screen reader's default action) for
// the left one; releasing them, or the right button, does nothing more.
TEST_F(FormsTest, KeysAndClicksStandForTheMouseButtonsAndTheRightButtonOpensNoMenu) {
    writeSettings(settingsFile(), StoredSettings{"名前", 270, 3}); // clipboard: every capture is seen there
    TForm1 &strip = start();
    int contextMenus = 0;
    int hides = 0;
    // The two subclasses have numbers of their own, 1 and 2, by which they are removed at the end.
    ASSERT_TRUE(
        SetWindowSubclass(strip.handle(), countContextMenus, 1, reinterpret_cast<DWORD_PTR>(&contextMenus)));
    ASSERT_TRUE(SetWindowSubclass(strip.handle(), countHides, 2, reinterpret_cast<DWORD_PTR>(&hides)));
    struct Row {
        const char *name;
        WPARAM key; // 0: BM_CLICK
        bool shift;
        bool repeated;
        int captures;
        int hidings;
    };
    const Row rows[] = {
        {"Space: with the strip", VK_SPACE, false, false, 1, 0},
        {"Enter: with the strip", VK_RETURN, false, false, 1, 0},
        {"Shift+Space: without it", VK_SPACE, true, false, 1, 1},
        {"Shift+Enter: without it", VK_RETURN, true, false, 1, 1},
        {"a held key repeats no press", VK_SPACE, false, true, 0, 0},
        {"other keys: none", 'A', false, false, 0, 0},
        {"BM_CLICK: with the strip", 0, false, false, 1, 0},
    };
    SetFocus(strip.btnGamPrint);
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const std::size_t before = clipboard.pictures.size();
        // Set back for each row, so hidings are counted row by row; contextMenus runs on through
        // all of them.
        hides = 0;
        setShift(row.shift);
        if (row.key == 0) {
            send(strip.btnGamPrint, BM_CLICK);
        } else {
            // Bit 30 of lParam says that the key was down already, as in the messages Windows
            // repeats for a held key; the 1 in the low word is the repeat count.
            const LPARAM repeat = row.repeated ? LPARAM(1) << 30 : 0;
            send(strip.btnGamPrint, WM_KEYDOWN, row.key, 1 | repeat);
            // The character normally comes from TranslateMessage in a message loop. A key message
            // that is sent skips the loop, so the character is sent by hand, to show that it
            // causes no second capture.
            if (row.key != 'A')
                send(strip.btnGamPrint, WM_CHAR, row.key == VK_SPACE ? L' ' : L'\r', 1 | repeat);
            // As in a real release, bits 30 and 31 are set and the count is 1.
            send(strip.btnGamPrint, WM_KEYUP, row.key, 0xC0000001);
        }
        setShift(false);
        EXPECT_EQ(clipboard.pictures.size(), before + std::size_t(row.captures));
        EXPECT_EQ(hides, row.hidings);
        EXPECT_TRUE(IsWindowVisible(strip.handle()));
    }
    EXPECT_EQ(utf8FromWide(textOf(strip.Edit1)), "名前") << "no key reached the name line";

    // Releasing the right button after a capture.
    send(strip.btnGamPrint, WM_RBUTTONUP, 0, MAKELPARAM(10, 10));
    EXPECT_EQ(contextMenus, 0);
    // The menu key still reaches the strip's menu.
    send(strip.btnGamPrint, WM_CONTEXTMENU, WPARAM(strip.btnGamPrint), -1);
    EXPECT_EQ(contextMenus, 1);
    // The counters are locals and the window lives on until TearDown, so the subclasses must go
    // before the test returns.
    RemoveWindowSubclass(strip.handle(), countHides, 2);
    RemoveWindowSubclass(strip.handle(), countContextMenus, 1);
    EXPECT_TRUE(dialogs.errors.empty());
}

// Tab and Shift+Tab go between the button and the name line, as in a dialog; the hidden clock field is
// never reached. Escape closes the About window.
TEST_F(FormsTest, TabMovesBetweenTheButtonAndTheNameLineAndEscapeClosesAbout) {
    TForm1 &strip = start();
    EXPECT_NE(GetWindowLongPtrW(strip.btnGamPrint, GWL_STYLE) & WS_TABSTOP, 0);
    EXPECT_NE(GetWindowLongPtrW(strip.Edit1, GWL_STYLE) & WS_TABSTOP, 0);
    EXPECT_EQ(GetWindowLongPtrW(strip.ednow, GWL_STYLE) & (WS_TABSTOP | WS_VISIBLE), 0);
    // Hands a key message straight to translateKeys, the strip first and the About window only if
    // the strip declines, and tells whether either took it. The message is never dispatched, so
    // the controls see nothing of it from here.
    const auto key = [&](HWND to, WPARAM which, bool shift) {
        setShift(shift);
        MSG message{to, WM_KEYDOWN, which, 1, 0, {}};
        const bool handled = strip.translateKeys(message) || about->translateKeys(message);
        setShift(false);
        pumpMessages();
        return handled;
    };
    SetFocus(strip.btnGamPrint);
    struct Step {
        const char *name;
        bool shift;
        HWND *focusAfter;
    };
    // With two stops, Tab and Shift+Tab both lead to the other one. Each step starts where the
    // last one ended, so the order matters.
    const Step steps[] = {{"Tab to the name line", false, &strip.Edit1},
                          {"Tab back to the button", false, &strip.btnGamPrint},
                          {"Shift+Tab to the name line", true, &strip.Edit1},
                          {"Shift+Tab back to the button", true, &strip.btnGamPrint}};
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        EXPECT_TRUE(key(GetFocus(), VK_TAB, step.shift));
        EXPECT_EQ(GetFocus(), *step.focusAfter);
    }
    EXPECT_EQ(utf8FromWide(textOf(strip.Edit1)), kDefaultNameLine) << "the name line took no Tab";

    send(strip.handle(), WM_COMMAND, GetMenuItemID(strip.PopupMenu1, kAboutItem));
    ASSERT_TRUE(IsWindowVisible(about->handle()));
    EXPECT_TRUE(key(about->Memo1, VK_ESCAPE, false));
    // Escape hides the window without destroying it, so the menu can show it again.
    EXPECT_FALSE(IsWindowVisible(about->handle()));
    EXPECT_TRUE(IsWindow(about->handle()));
}

TEST_F(FormsTest, ClosingWritesWhatWasTypedAndEndsTheMessageLoop) {
    TForm1 &strip = start();
    // Sets the field's text directly, in place of typing.
    SetWindowTextW(strip.Edit1, L"4年1組 佐藤");
    send(strip.handle(), WM_CLOSE);
    // The window is gone, but the TForm1 object lives on until form is reset, so its handle can
    // still be asked for.
    EXPECT_EQ(strip.handle(), nullptr);
    EXPECT_EQ(readSettings(settingsFile()).nameLine, "4年1組 佐藤");
    MSG quit;
    // Looks without removing; TearDown takes the message out.
    EXPECT_TRUE(PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE));
}

TEST_F(FormsTest, AboutWindowIsOneWindowWithTheVersionAboveTheHelpText) {
    TForm1 &strip = start();
    // The second round shows that a closed About window opens again.
    for (int time = 0; time < 2; ++time) {
        send(strip.handle(), WM_COMMAND, GetMenuItemID(strip.PopupMenu1, kAboutItem));
        EXPECT_TRUE(IsWindowVisible(about->handle()));
        send(about->handle(), WM_CLOSE);
        EXPECT_FALSE(IsWindowVisible(about->handle())) << "closing only hides it";
        EXPECT_TRUE(IsWindow(about->handle()));
    }
    EXPECT_EQ(textOf(about->handle()), L"Form2");
    EXPECT_EQ(textOf(about->lblExeName), wideFromUtf8(kVersionLine));
    EXPECT_EQ(GetWindowLongPtrW(about->handle(), GWL_EXSTYLE) & WS_EX_TOPMOST, 0) << "not kept on top";
    EXPECT_NE(GetWindowLongPtrW(about->handle(), GWL_STYLE) & WS_SYSMENU, 0) << "with its close button";

    std::vector<std::wstring> lines;
    const std::wstring text = textOf(about->Memo1);
    // Cuts the text at each line break and keeps what follows the last one as a line too: "a\r\nb"
    // has its break at 1, so the next search starts at 3 and gives "b".
    for (std::size_t start = 0;;) {
        const std::size_t end = text.find(L"\r\n", start);
        lines.push_back(text.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start));
        if (end == std::wstring::npos)
            break;
        start = end + 2;
    }
    // The version line and an empty line leave 21 for the help text. A wrong count stops here,
    // before the checks below index the lines.
    ASSERT_EQ(lines.size(), 23u);
    EXPECT_EQ(lines[0], wideFromUtf8(kVersionLine));
    EXPECT_EQ(lines[1], L"");
    for (std::size_t i = 0; i < kHelpLines.size(); ++i)
        EXPECT_EQ(utf8FromWide(lines[i + 2]), kHelpLines[i]) << "line " << i + 3;
    const LONG_PTR memo = GetWindowLongPtrW(about->Memo1, GWL_STYLE);
    EXPECT_NE(memo & ES_READONLY, 0);
    EXPECT_EQ(memo & (WS_VSCROLL | WS_HSCROLL | ES_AUTOHSCROLL), 0) << "word wrap, no scroll bars";
}
