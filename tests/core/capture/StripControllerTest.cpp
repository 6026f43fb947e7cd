// The press flow both front ends share, over fakes of the strip, the screen and the outputs.
#include "capture/StripController.h"
#include "base/Text.h"
#include "capture/ClockText.h"
#include "capture/StripDesign.h"
#include "imaging/URotateImage.h"
#include "settings/ProgramPlaces.h"
#include "settings/Settings.h"
#include "support/FakeImageEncoder.h"
#include "support/Fakes.h"
#include "support/FileBytes.h"
#include "support/SamePicture.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace pravelo {
namespace {

namespace fs = std::filesystem;
using testing::FakeClipboard;
using testing::FakeDialogs;
using testing::FakeImageEncoder;
using testing::FakePrinter;
using testing::FakeScreenSource;
using testing::FakeStripWindow;
using testing::samePixels;

// A desktop of two monitors, every pixel its own, the strip on monitor B.
class StripControllerTest : public ::testing::Test {
public:
    // Also starts a row of a table afresh.
    void SetUp() override {
        // A test that walks a table calls SetUp itself for each row, so whatever a row could leave
        // behind has to be undone here. The encoder and now are not renewed: a test that moves the
        // clock or counts encoder calls over several rows must allow for that.
        ASSERT_TRUE(folder.isValid());
        // The old controller works on the fakes below, so it goes first; replacing them under a
        // living controller would change its state in mid-use.
        strip.reset();
        source = FakeScreenSource();
        window = FakeStripWindow();
        dialogs = FakeDialogs();
        clipboard = FakeClipboard();
        printer = FakePrinter();
        // Emptying the folder removes the settings file, the backups and the outbox of the row
        // before. Without this the next first show would read the previous row's settings, and a
        // backup of the same second would get a number added to its name.
        std::error_code ignored;
        for (const auto &entry : fs::directory_iterator(folder.path(), ignored))
            fs::remove_all(entry.path(), ignored);
        // Monitor B starts at (48, 8), not at the origin, so a capture that forgot the monitor's
        // offset would show. The desktop is the box around both monitors: 48 + 64 = 112 wide and 8
        // + 36 = 44 high.
        source.monitorList = {{"A", Rect{0, 0, 48, 32}}, {"B", Rect{48, 8, 64, 36}}};
        source.desktop = Image(Size{112, 44});
        for (int y = 0; y < 44; ++y)
            for (int x = 0; x < 112; ++x) {
                // The first two bytes are the coordinates themselves, which fit a byte because x
                // stays below 112 and y below 44, so no two pixels are equal and a shifted or
                // wrongly turned picture cannot match. The third byte wraps: at (48, 8) it is 336
                // + 24 = 360, stored as 104.
                std::uint8_t *p = source.desktop.row(y) + 3 * x;
                p[0] = std::uint8_t(x), p[1] = std::uint8_t(y), p[2] = std::uint8_t(x * 7 + y * 3);
            }
        // The frame covers x 60 to 89 and y 10 to 15, wholly inside monitor B, which is why the
        // tests expect B's pixels and not A's.
        window.frame = Rect{60, 10, 30, 6};
        // The clock is a lambda over the member now, so a test moves time by assigning to now. The
        // show is left to the tests, because the settings are read at the first show and a test
        // must be able to write the file before it.
        strip = std::make_unique<StripController>(
            window,
            StripServices{Ports{source, dialogs, clipboard, printer, encoder}, settingsFile(), backupFolder(),
                          std::chrono::milliseconds(0)},
            [this] { return now; });
        strip->formCreate();
    }

    fs::path settingsFile() const { return folder.filePath("Quorvast.ini"); }
    fs::path backupFolder() const { return folder.filePath("BACKUP"); }
    // Cut from the desktop as it is at the time of the call, so a test that replaces
    // source.desktop gets the new expectation without further work.
    Image monitorB() const { return testing::cut(source.desktop, Rect{48, 8, 64, 36}); }
    // The expected picture comes from RotateImage itself. The tests therefore pin down which
    // picture was turned and by which angle, not whether RotateImage turns the right way.
    static Image turned(const Image &picture, int angle) {
        Image result;
        RotateImage(picture, result, float(angle));
        return result;
    }
    // A backup folder that does not exist gives an empty list, because the iterator made with an
    // error code is then already at its end. The order of the names is unspecified, so a test that
    // expects several has to sort them or search.
    std::vector<fs::path> backups() const {
        std::vector<fs::path> names;
        std::error_code ignored;
        for (const auto &entry : fs::directory_iterator(backupFolder(), ignored))
            names.push_back(entry.path().filename());
        return names;
    }
    // Shown with a settings file that holds the angle and the mode.
    void showWith(int angle, int mode) {
        // This works once per controller: the file must be there before the first show, and a
        // second formShow returns false and fails the assertion. To show with other settings, call
        // SetUp again first.
        writeSettings(settingsFile(), StoredSettings{std::string(kDefaultNameLine), angle, mode});
        ASSERT_TRUE(strip->formShow());
    }

    testing::TemporaryFolder folder;
    FakeScreenSource source;
    FakeStripWindow window;
    FakeDialogs dialogs;
    FakeClipboard clipboard;
    FakePrinter printer;
    FakeImageEncoder encoder;
    LocalTime now{2027, 1, 2, 3, 4, 5};
    // Declared last so that it is destroyed first, while the folder and the fakes it works on
    // still exist. Keep new fakes above this line.
    std::unique_ptr<StripController> strip;
};

TEST_F(StripControllerTest, TheFirstShowReadsTheSettingsAndALaterShowKeepsWhatWasTyped) {
    writeSettings(settingsFile(), StoredSettings{"1年2組3番 山田", 90, 3});
    EXPECT_TRUE(strip->formShow());
    EXPECT_EQ(window.name, "1年2組3番 山田");
    EXPECT_EQ(strip->kaitenKakdo(), 90);
    EXPECT_EQ(window.checkedAngle, 90);
    EXPECT_EQ(strip->outModo(), OutputMode::Clipboard);
    EXPECT_EQ(window.checkedMode, 3);

    // The settings file still holds the old name, so a second show that read it again would
    // overwrite this text.
    window.name = "typed since";
    EXPECT_FALSE(strip->formShow()) << "a re-show after a capture without the strip";
    EXPECT_EQ(window.name, "typed since");
}

TEST_F(StripControllerTest, TheFirstShowRemovesWhatAProgramEndedMidWriteLeftAndNothingElse) {
    const fs::path outbox = handInOutbox(backupFolder());
    fs::create_directories(outbox);
    // The outbox lies beside the backup folder and not inside it, so creating the one does not
    // create the other.
    fs::create_directories(backupFolder());
    // Leftovers and kept files get the same age, so what decides between them can only be their
    // name and the folder they are in.
    const auto hourAgo = fs::file_time_type::clock::now() - std::chrono::hours(1);
    const std::vector<fs::path> leftovers = {folder.filePath(".Quorvast.ini.0a1b2c3d.tmp"),
                                             backupFolder() / ".20270102-0304.jpg.0a1b2c3d.tmp",
                                             outbox / ".pravelo-0123456789abcdef.tmp"};
    // Near misses: a temporary file of another ini name, an outbox temporary file lying in the
    // settings folder, and a finished picture waiting in the outbox. Losing the last one would
    // lose a student's work, so the clean-up has to match both the name pattern and the place.
    const std::vector<fs::path> kept = {folder.filePath(".other.ini.0a1b2c3d.tmp"),
                                        folder.filePath(".pravelo-0123456789abcdef.tmp"),
                                        outbox / pathFromUtf8("3年2組5番_山田_20270102-030405.png")};
    for (const fs::path &file : leftovers) {
        ASSERT_TRUE(testing::writeBytes(file, "half"));
        fs::last_write_time(file, hourAgo);
    }
    for (const fs::path &file : kept) {
        ASSERT_TRUE(testing::writeBytes(file, "kept"));
        fs::last_write_time(file, hourAgo);
    }

    EXPECT_TRUE(strip->formShow());
    for (const fs::path &file : leftovers)
        EXPECT_FALSE(fs::exists(file)) << file;
    for (const fs::path &file : kept)
        EXPECT_TRUE(fs::exists(file)) << file;
}

TEST_F(StripControllerTest, WithoutASettingsFileTheDefaultsApply) {
    // Cleared so that the default name line seen below must have been put there by the show.
    window.name.clear();
    EXPECT_TRUE(strip->formShow());
    EXPECT_EQ(window.name, kDefaultNameLine);
    EXPECT_EQ(strip->kaitenKakdo(), 270);
    EXPECT_EQ(window.checkedAngle, 270);
    EXPECT_EQ(strip->outModo(), OutputMode::Print);
    EXPECT_FALSE(fs::exists(settingsFile())) << "the file is made by the first press or close";
}

TEST_F(StripControllerTest, EachButtonCapturesItsWayAndEveryPressWritesTheSettings) {
    // The field captures says whether the screen is copied, and hides counts how often the strip
    // was taken off the screen for the copy.
    struct Row {
        const char *name;
        MouseButton button;
        bool captures;
        int hides;
    };
    const Row rows[] = {{"left: with the strip", MouseButton::Left, true, 0},
                        {"right: the strip hidden", MouseButton::Right, true, 1},
                        {"middle: no capture", MouseButton::Other, false, 0}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        SetUp();
        showWith(180, 3);
        // Each row types a name of its own, so finding it in the file proves that this very press
        // wrote the settings. That holds for the middle button too, which copies nothing.
        window.name = std::string("typed before the ") + row.name;
        strip->btnGamPrintMouseDown(row.button);
        EXPECT_EQ(source.grabs.size(), row.captures ? 1u : 0u);
        EXPECT_EQ(window.hides, row.hides);
        EXPECT_TRUE(window.visible);
        EXPECT_EQ(readSettings(settingsFile()), (StoredSettings{window.name, 180, 3}));
        EXPECT_TRUE(dialogs.errors.empty());
    }
}

TEST_F(StripControllerTest, EachModeSendsTheTurnedMonitorToItsOutput) {
    showWith(270, 1);
    window.clock = "20270102-030405";
    printer.answer = true;
    strip->btnGamPrintMouseDown(MouseButton::Left);
    EXPECT_TRUE(samePixels(strip->raw(), monitorB()));
    EXPECT_TRUE(samePixels(strip->rotated(), turned(monitorB(), 270)));
    ASSERT_EQ(backups(), std::vector<fs::path>{"20270102-030405.jpg"});
    EXPECT_TRUE(samePixels(testing::decodeFake(testing::readBytes(backupFolder() / "20270102-030405.jpg")),
                           turned(monitorB(), 270)))
        << "the backup is the turned picture";
    ASSERT_EQ(printer.pages.size(), 1u);
    // Monitor B is 64 by 36, and a turn by 270 degrees swaps the sides, so the printer gets 36 by
    // 64.
    EXPECT_EQ(printer.pictures[0], (Size{36, 64}));

    strip->setMode(OutputMode::FileSave);
    EXPECT_EQ(window.checkedMode, 2);
    // The second value is the index of the chosen filter, and 0 stands for JPEG. A PNG file as the
    // result therefore shows that the extension wins over the filter.
    dialogs.saveAnswer = SaveTarget{folder.filePath("saved.png"), 0};
    strip->btnGamPrintMouseDown(MouseButton::Left);
    // Starts as the format that is not expected, so the check below fails if decoding leaves the
    // variable untouched.
    ImageFormat format = ImageFormat::Jpeg;
    EXPECT_TRUE(samePixels(testing::decodeFake(testing::readBytes(folder.filePath("saved.png")), &format),
                           turned(monitorB(), 270)));
    EXPECT_EQ(format, ImageFormat::Png) << "the name's extension decides";

    strip->setMode(OutputMode::Clipboard);
    // The angle is changed between two presses of the same controller, and the next press has to
    // turn its copy by 90 and not by the 270 it was shown with.
    strip->setAngle(90);
    strip->btnGamPrintMouseDown(MouseButton::Left);
    EXPECT_TRUE(samePixels(clipboard.held, turned(monitorB(), 90)));
    EXPECT_EQ(dialogs.informations, std::vector<std::string>{"画像をクリップボードにコピーしました"});

    // Checked after three presses in three modes, so each count of one also shows that the other
    // two presses left that output alone.
    EXPECT_EQ(backups().size(), 1u) << "only print mode keeps a backup";
    EXPECT_EQ(printer.dialogs, 1);
    EXPECT_EQ(dialogs.saveDialogs, 1);
}

TEST_F(StripControllerTest, AModeWithoutAnOutputCapturesTurnsAndStillWritesTheSettings) {
    // Print, file save and clipboard are 1, 2 and 3, so these are the values just below and just
    // above. Such a number in the settings file is not corrected: the press goes through without
    // an output and the same number is written back.
    for (const int mode : {0, 4}) {
        SCOPED_TRACE(mode);
        SetUp();
        showWith(90, mode);
        strip->btnGamPrintMouseDown(MouseButton::Left);
        EXPECT_TRUE(samePixels(strip->rotated(), turned(monitorB(), 90)));
        EXPECT_TRUE(backups().empty());
        EXPECT_EQ(printer.dialogs + dialogs.saveDialogs, 0);
        EXPECT_TRUE(clipboard.held.isNull());
        EXPECT_EQ(readSettings(settingsFile()).mode, mode);
    }
}

TEST_F(StripControllerTest, ACancelledDialogEndsThePressQuietly) {
    showWith(270, 1);
    printer.answer = false;
    strip->btnGamPrintMouseDown(MouseButton::Left);
    EXPECT_EQ(backups().size(), 1u) << "the backup is written before the print dialog opens";
    EXPECT_TRUE(printer.pages.empty());
    // No saveAnswer has been set, which plays a save dialog that was cancelled. A cancel is not an
    // error, so nothing is shown for it.
    strip->setMode(OutputMode::FileSave);
    strip->btnGamPrintMouseDown(MouseButton::Left);
    EXPECT_EQ(dialogs.saveDialogs, 1);
    EXPECT_TRUE(dialogs.errors.empty());
}

// A failed step ends the press there: no later output, no settings written for it, the error shown once, and
// the turned picture whole all the same.
TEST_F(StripControllerTest, AFailedStepEndsThePressAndIsShown) {
    // The function breakIt runs after the show and before the press, so the failure hits the press
    // alone. The message is searched for within the error text, since that text may also carry a
    // path.
    struct Row {
        const char *name;
        int mode;
        std::function<void(StripControllerTest &)> breakIt;
        std::string message;
    };
    const Row rows[] = {
        {"the copy fails", 3, [](StripControllerTest &t) { t.source.failure = "copy failed"; },
         "copy failed"},
        {"the backup folder is a file", 1,
         [](StripControllerTest &t) { ASSERT_TRUE(testing::writeBytes(t.backupFolder(), "not a folder")); },
         "を作成できません"},
        {"the printer fails", 1,
         [](StripControllerTest &t) { t.printer.failure = "印刷に失敗しました (PDF)。"; },
         "印刷に失敗しました (PDF)。"},
        {"the clipboard is held", 3, [](StripControllerTest &t) { t.clipboard.busy = true; },
         "クリップボード CLIPBOARD を開けません"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        SetUp();
        showWith(270, row.mode);
        printer.answer = true;
        row.breakIt(*this);
        // The settings file still holds the default name line from showWith. If that is what is
        // read back after the press, the failed press wrote nothing.
        window.name = "typed, not yet stored";
        // The right button hides the strip before the copy. That makes these rows also check that
        // the strip comes back when the copy itself fails.
        strip->btnGamPrintMouseDown(MouseButton::Right);
        ASSERT_EQ(dialogs.errors.size(), 1u);
        EXPECT_NE(dialogs.errors[0].find(row.message), std::string::npos) << dialogs.errors[0];
        EXPECT_TRUE(window.visible) << "shown again before the error";
        EXPECT_EQ(readSettings(settingsFile()).nameLine, kDefaultNameLine)
            << "no settings for a failed press";
        EXPECT_TRUE(dialogs.informations.empty());
        // The backup comes before the print dialog, so its failure must keep the dialog from
        // opening at all. The turned picture is complete by then, as the turn does not depend on
        // the backup file.
        if (std::string(row.name) == "the backup folder is a file") {
            EXPECT_TRUE(printer.pages.empty()) << "a failed backup means no print";
            EXPECT_EQ(printer.dialogs, 0);
            EXPECT_TRUE(samePixels(strip->rotated(), turned(monitorB(), 270)));
        }
    }
}

TEST_F(StripControllerTest, CloseWritesTheSettingsAndSaysWhenItCannot) {
    showWith(0, 2);
    window.name = "closing";
    EXPECT_TRUE(strip->formCloseQuery());
    EXPECT_EQ(readSettings(settingsFile()), (StoredSettings{"closing", 0, 2}));

    // A folder standing under the file's name makes the write fail whatever rights the user
    // running the tests has, which a read-only file would not.
    fs::remove(settingsFile());
    fs::create_directory(settingsFile());
    EXPECT_FALSE(strip->formCloseQuery());
    ASSERT_EQ(dialogs.errors.size(), 1u);
    EXPECT_EQ(dialogs.errors[0], nativeUtf8(settingsFile()) + " に書き込めません");
}

TEST_F(StripControllerTest, TheFirstPressIsPreparedForOnceTheStripIsUp) {
    showWith(270, 1);
    strip->prepareFirstPress();
    // After this call the screen source has been made ready once and the raw picture already has
    // monitor B's size, 64 by 36, although no button was pressed. The press below must then give
    // the same result as one without this step.
    EXPECT_EQ(source.prepares, 1);
    EXPECT_GE(encoder.prepared, 1) << "the encoder's worker is started ahead";
    EXPECT_EQ(strip->raw().size(), (Size{64, 36})) << "the copy's memory is there before the press";
    EXPECT_TRUE(backups().empty()) << "nothing is written ahead";
    // The press itself is unchanged by it.
    printer.answer = true;
    strip->btnGamPrintMouseDown(MouseButton::Left);
    EXPECT_TRUE(samePixels(strip->rotated(), turned(monitorB(), 270)));
}

TEST_F(StripControllerTest, TheAngleOfThePressTurnsAndTheCurrentOneLaysOutThePage) {
    showWith(0, 1);
    printer.answer = true;
    strip->btnGamPrintMouseDown(MouseButton::Left);
    ASSERT_EQ(printer.pages.size(), 1u);
    // 0 degrees: the picture's width fills the page width from the margin of 400 onwards.
    EXPECT_EQ(printer.pages[0].picture.left(), 400);
    EXPECT_EQ(printer.pictures[0], (Size{64, 36}));
}

TEST_F(StripControllerTest, PagesCarryTheNameAndTimeOfThePressOnceChosen) {
    showWith(270, 1);
    // Even while the choice is off the printer is handed a caption, only an empty one. The counts
    // of captions below therefore count printed pages, not pages with text.
    EXPECT_FALSE(strip->printsNameAndTime()) << "off until chosen";
    EXPECT_FALSE(window.checkedNameAndTime);
    printer.answer = true;
    window.name = "3年2組15番 森鷗外";
    window.clock = "20270101-235959";
    strip->btnGamPrintMouseDown(MouseButton::Left);
    ASSERT_EQ(printer.captions.size(), 1u);
    EXPECT_TRUE(printer.captions[0].isEmpty());
    EXPECT_TRUE(printer.pages[0].caption.isEmpty());

    strip->setNameAndTime(true);
    EXPECT_TRUE(window.checkedNameAndTime);
    window.clock = "20270102-030405";
    // The dialog is open for a while: the clock ticks on and the user types; the page keeps the press's.
    printer.whileChoosing = [this] {
        window.clock = "20270102-031500";
        window.name = "typed while the dialog was open";
    };
    strip->btnGamPrintMouseDown(MouseButton::Right);
    ASSERT_EQ(printer.captions.size(), 2u);
    // The clock text 20270102-030405 becomes 2027/01/02 03:04, with the seconds dropped and two
    // spaces in front to part it from the name.
    EXPECT_EQ(printer.captions[1], (PageCaption{"3年2組15番 森鷗外", "  2027/01/02 03:04"}));
    EXPECT_FALSE(printer.pages[1].caption.isEmpty());
    // The picture's lower edge may touch the caption's top but not pass it, so the two do not
    // overlap on the page.
    EXPECT_LE(printer.pages[1].picture.y + printer.pages[1].picture.height, printer.pages[1].caption.y);
    // The first press left a backup named 20270101-235959.jpg, so the list holds two names in no
    // fixed order and is searched.
    const std::vector<fs::path> names = backups();
    EXPECT_NE(std::find(names.begin(), names.end(), fs::path("20270102-030405.jpg")), names.end())
        << "the backup is named after the same moment";

    // Other modes print nothing, and the switch stays as chosen.
    strip->setMode(OutputMode::Clipboard);
    strip->btnGamPrintMouseDown(MouseButton::Left);
    EXPECT_EQ(printer.captions.size(), 2u);
    EXPECT_TRUE(strip->printsNameAndTime());
}

TEST_F(StripControllerTest, ThePressBeforeTheClocksFirstTickPrintsTheTimeOfNow) {
    showWith(270, 1);
    strip->setNameAndTime(true);
    printer.answer = true;
    window.name.clear();
    // The create has already put a real time here, so the placeholder is written back by hand. It
    // cannot be read as a time, and the press then falls back on the present one.
    window.clock = "ednow";
    // The expected time comes from localTimeNow and not from the member now, because the fallback
    // reads the real clock. It is taken on both sides of the press since the minute may change in
    // between: with 03:04 before and 03:05 after, either is right.
    const std::string before = printedTime(localTimeNow());
    strip->btnGamPrintMouseDown(MouseButton::Left);
    const std::string after = printedTime(localTimeNow());
    ASSERT_EQ(printer.captions.size(), 1u);
    EXPECT_EQ(printer.captions[0].head, "") << "no name: the time alone";
    EXPECT_TRUE(printer.captions[0].tail == before || printer.captions[0].tail == after)
        << printer.captions[0].tail << " is not " << after;
}

// Chosen or not, and stored or not: a file of an earlier version gains the key only once the user has chosen.
TEST_F(StripControllerTest, TheNameAndTimeChoiceIsStoredOnceMadeAndReadAtTheFirstShow) {
    showWith(90, 3);
    strip->btnGamPrintMouseDown(MouseButton::Left);
    // The stored value has three states: absent while the user has not chosen, then true or false.
    // A plain false here would wrongly claim a choice.
    EXPECT_FALSE(readSettings(settingsFile()).printNameAndTime.has_value()) << "not chosen, not written";

    strip->setNameAndTime(true);
    EXPECT_FALSE(readSettings(settingsFile()).printNameAndTime.has_value()) << "the menu writes nothing";
    EXPECT_TRUE(strip->formCloseQuery());
    EXPECT_EQ(readSettings(settingsFile()).printNameAndTime, true);

    // A new controller is needed because the settings are read at its first show. The folder is
    // emptied as well, so the file written next is the only source of the choice.
    SetUp();
    writeSettings(settingsFile(), StoredSettings{std::string(kDefaultNameLine), 270, 1, true});
    ASSERT_TRUE(strip->formShow());
    EXPECT_TRUE(strip->printsNameAndTime());
    EXPECT_TRUE(window.checkedNameAndTime);
    strip->setNameAndTime(false);
    EXPECT_FALSE(window.checkedNameAndTime);
    EXPECT_TRUE(strip->formCloseQuery());
    // Switching it off is a choice too, so the key stays in the file with the value false and does
    // not go back to absent.
    EXPECT_EQ(readSettings(settingsFile()).printNameAndTime, false);
}

// The hand-in folder: a file-save press saves there with no dialog, under the student's name and the time.
class HandInPressTest : public StripControllerTest {
public:
    // The settings are shown with mode 2, file save, but without a hand-in folder; each test sets
    // its own. The name is typed after the show because the first show replaces the name line with
    // the stored one.
    void SetUp() override {
        StripControllerTest::SetUp();
        std::error_code ignored;
        fs::create_directories(share(), ignored);
        showWith(270, 2);
        window.name = "(3)年(2)組(5)番 氏名(山田)";
    }
    fs::path share() const { return folder.filePath("share"); }
    fs::path outbox() const { return folder.filePath(pathFromUtf8("未提出")); }
    // A folder that does not exist looks the same as an empty one here. The names are sorted, so
    // tests can compare whole lists.
    static std::vector<std::string> namesIn(const fs::path &where) {
        std::vector<std::string> names;
        std::error_code ignored;
        for (const auto &entry : fs::directory_iterator(where, ignored))
            // The box's lock file stays, by design.
            if (entry.path().filename() != HandInBox::kLockName)
                names.push_back(utf8FromPath(entry.path().filename()));
        std::sort(names.begin(), names.end());
        return names;
    }
    // The program started again on the same files.
    void restart(std::chrono::milliseconds handInWait = std::chrono::milliseconds(3000)) {
        strip.reset();
        dialogs = testing::FakeDialogs();
        StripServices services{Ports{source, dialogs, clipboard, printer, encoder}, settingsFile(),
                               backupFolder(), std::chrono::milliseconds(0)};
        // How long a press waits for the folder to take the picture before it gives up and leaves
        // the delivery to the background.
        services.handInWait = handInWait;
        strip = std::make_unique<StripController>(window, services, [this] { return now; });
        strip->formCreate();
        ASSERT_TRUE(strip->formShow());
        // The first show has just put the stored name line into the window, so the student's name
        // is typed again for the file names to match.
        window.name = "(3)年(2)組(5)番 氏名(山田)";
    }
    // Waits, bounded, for what a delivery in the background brings.
    static bool eventually(const std::function<bool()> &done) {
        // At most 6000 rounds of 10 ms, about a minute, so a delivery that hangs fails the test
        // instead of blocking it. The condition is asked once more at the end, so it must be
        // harmless to repeat and stay true once it is.
        for (int i = 0; i < 6000 && !done(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return done();
    }
};

TEST_F(HandInPressTest, APressSavesTheTurnedPictureIntoTheFolderWithNoDialog) {
    strip->setHandInFolder(utf8FromPath(share()));
    strip->btnGamPrintMouseDown(MouseButton::Left);

    // Built from the typed line (3)年(2)組(5)番 氏名(山田): the brackets and the label 氏名 are dropped, an
    // underscore parts class from name, and the clock text follows.
    const std::string name = "3年2組5番_山田_20270102-030405.png";
    EXPECT_EQ(dialogs.saveDialogs, 0);
    // The text after the arrows is evaluated only when the check fails, so front() is not called
    // on an empty list.
    EXPECT_TRUE(dialogs.errors.empty()) << dialogs.errors.front();
    EXPECT_EQ(dialogs.informations, std::vector<std::string>{"提出しました。\n" + name});
    ASSERT_EQ(namesIn(share()), std::vector<std::string>{name});
    ImageFormat format = ImageFormat::Jpeg;
    EXPECT_TRUE(samePixels(testing::decodeFake(testing::readBytes(share() / pathFromUtf8(name)), &format),
                           turned(monitorB(), 270)));
    EXPECT_EQ(format, ImageFormat::Png);
    EXPECT_TRUE(namesIn(outbox()).empty());
    EXPECT_EQ(readSettings(settingsFile()).handInFolder, utf8FromPath(share())) << "stored with the press";

    // The same second again: a name of its own, the first one kept.
    strip->btnGamPrintMouseDown(MouseButton::Right);
    // The numbered name sorts first, because the hyphen in -2.png comes before the dot in .png.
    EXPECT_EQ(namesIn(share()), (std::vector<std::string>{"3年2組5番_山田_20270102-030405-2.png", name}));
}

TEST_F(HandInPressTest, TheFolderAwayKeepsThePictureWaitingAndTheNextPressHandsBothIn) {
    // The folder is named but not created, which plays a share that is offline. The press must not
    // create it, or the picture would seem handed in to a place nobody looks at.
    const fs::path away = folder.filePath("gone");
    strip->setHandInFolder(utf8FromPath(away));
    strip->btnGamPrintMouseDown(MouseButton::Left);

    const std::string first = "3年2組5番_山田_20270102-030405.png";
    ASSERT_EQ(dialogs.errors.size(), 1u);
    const std::string &message = dialogs.errors[0];
    EXPECT_NE(message.find("提出先フォルダ " + nativeUtf8(away) + " に書き込めません。"), std::string::npos)
        << message;
    // The message must name the full path of the waiting picture, so that the user can find it by
    // hand, and say that it will be handed in later without further action.
    EXPECT_NE(message.find(nativeUtf8(outbox() / pathFromUtf8(first))), std::string::npos) << message;
    EXPECT_NE(message.find("自動で提出します"), std::string::npos) << message;
    EXPECT_EQ(namesIn(outbox()), std::vector<std::string>{first});
    EXPECT_EQ(dialogs.saveDialogs, 0);

    fs::create_directories(away);
    // The clock moves on, so the two pictures have different names and the list below shows which
    // is which. The waiting one keeps the time of its own press, 030405.
    window.clock = "20270102-030500";
    strip->btnGamPrintMouseDown(MouseButton::Left);
    EXPECT_EQ(namesIn(away), (std::vector<std::string>{first, "3年2組5番_山田_20270102-030500.png"}));
    EXPECT_TRUE(namesIn(outbox()).empty());
    // The message names the picture of this press only, although the earlier one went along with
    // it.
    EXPECT_EQ(dialogs.informations.back(), "提出しました。\n3年2組5番_山田_20270102-030500.png");
}

// The second picture of a second waits under the name the first one had in the box.
TEST_F(HandInPressTest, ASecondPressOfTheSameSecondIntoAFolderGoneAwayIsNotReportedHandedIn) {
    strip->setHandInFolder(utf8FromPath(share()));
    strip->btnGamPrintMouseDown(MouseButton::Left);
    ASSERT_EQ(dialogs.informations.size(), 1u);
    // The first picture has left the outbox, so its name is free there again. Success must be
    // judged by this press's picture, not by the earlier delivery under the same name.
    fs::remove_all(share());
    strip->btnGamPrintMouseDown(MouseButton::Left);
    EXPECT_EQ(dialogs.informations.size(), 1u) << dialogs.informations.back();
    EXPECT_EQ(dialogs.errors.size(), 1u);
    EXPECT_EQ(namesIn(outbox()), std::vector<std::string>{"3年2組5番_山田_20270102-030405.png"});
}

TEST_F(HandInPressTest, WaitingPicturesAreHandedInAfterTheStartAndAFailureIsShownOnce) {
    const fs::path away = folder.filePath("gone");
    strip->setHandInFolder(utf8FromPath(away));
    strip->btnGamPrintMouseDown(MouseButton::Left);
    ASSERT_EQ(namesIn(outbox()).size(), 1u);
    // Closing writes the hand-in folder to the settings file, from which the restarted program has
    // to learn it.
    ASSERT_TRUE(strip->formCloseQuery());

    // Started again with the folder still away: said once, once the delivery has given up.
    restart();
    strip->prepareFirstPress();
    // The delivery runs in the background, but its failure is shown from a clock tick. The
    // condition therefore has to tick the clock itself; waiting alone would bring no message.
    EXPECT_TRUE(eventually([&] {
        strip->clockTick();
        return !dialogs.errors.empty();
    }));
    ASSERT_EQ(dialogs.errors.size(), 1u);
    EXPECT_NE(dialogs.errors[0].find("未提出の画像が 1 枚あります。"), std::string::npos)
        << dialogs.errors[0];
    strip->clockTick();
    EXPECT_EQ(dialogs.errors.size(), 1u) << "said twice";

    // Started again with the folder back: handed in with no word.
    fs::create_directories(away);
    restart();
    strip->prepareFirstPress();
    EXPECT_TRUE(eventually([&] { return namesIn(away).size() == 1; }));
    // The arrival in the folder and the removal from the outbox are waited for separately, because
    // the test may look between the two.
    EXPECT_TRUE(eventually([&] { return namesIn(outbox()).empty(); }));
    // Asks for the outcome directly instead of through a tick. A success after a start is silent,
    // since the user did not press anything for it.
    strip->showHandInOutcome();
    EXPECT_TRUE(dialogs.errors.empty());
    EXPECT_TRUE(dialogs.informations.empty());
}

// A picture waiting in the box whose name the folder will not take (taken, and too long for a number) is
// told of once, by its name, and the presses after it still hand in.
TEST_F(HandInPressTest, APictureTheFolderRefusesByNameIsToldOfOnceAndHoldsNoOtherBack) {
    // 251 letters and the four of .png make 255, the usual limit for a file name. Adding -2 for a
    // second copy would make 257, so no free name can be formed once this one is taken.
    const std::string longest = std::string(251, 'x') + ".png";
    fs::create_directories(outbox());
    ASSERT_TRUE(testing::writeBytes(outbox() / longest, "waiting"));
    // The same name with other content already lies in the folder, so the waiting picture may
    // neither overwrite it nor count as delivered.
    ASSERT_TRUE(testing::writeBytes(share() / longest, "someone else's"));
    strip->setHandInFolder(utf8FromPath(share()));

    strip->btnGamPrintMouseDown(MouseButton::Left);
    EXPECT_EQ(dialogs.informations,
              std::vector<std::string>{"提出しました。\n3年2組5番_山田_20270102-030405.png"});
    // One press gives both messages: its own picture is handed in, and the older one is reported
    // with its name and the outbox where it stays.
    ASSERT_EQ(dialogs.errors.size(), 1u);
    const std::string &message = dialogs.errors[0];
    EXPECT_NE(message.find(longest + ": "), std::string::npos) << message;
    EXPECT_EQ(message.find("提出先フォルダ"), std::string::npos) << "the folder is blamed: " << message;
    EXPECT_NE(message.find(nativeUtf8(outbox())), std::string::npos) << message;

    window.clock = "20270102-030500";
    strip->btnGamPrintMouseDown(MouseButton::Left);
    EXPECT_EQ(dialogs.informations.back(), "提出しました。\n3年2組5番_山田_20270102-030500.png");
    EXPECT_EQ(dialogs.errors.size(), 1u) << "told twice: " << dialogs.errors.back();
    EXPECT_EQ(namesIn(outbox()), std::vector<std::string>{longest});
}

TEST_F(HandInPressTest, AFolderThatDoesNotAnswerInTimeKeepsThePictureAndTheLateDeliveryLeavesOneCopy) {
    // With no waiting time the press gives up at once unless the worker happens to be done
    // already.
    restart(std::chrono::milliseconds(0));
    strip->setHandInFolder(utf8FromPath(share()));
    strip->btnGamPrintMouseDown(MouseButton::Left);
    // Which way it went depends on the worker's pace; either way the picture ends up once in the folder.
    if (dialogs.informations.empty()) {
        ASSERT_EQ(dialogs.errors.size(), 1u);
        EXPECT_NE(dialogs.errors[0].find("から応答がありません。"), std::string::npos) << dialogs.errors[0];
    }
    // The delivery goes on after the press has given up. The empty outbox is the sign that it has
    // finished, so the folder is looked at only after this.
    EXPECT_TRUE(eventually([&] { return namesIn(outbox()).empty(); }));
    EXPECT_EQ(namesIn(share()), std::vector<std::string>{"3年2組5番_山田_20270102-030405.png"});
}

TEST_F(HandInPressTest, TheFolderChooserSetsTheFolderOrGoesBackToTheSaveDialog) {
    // The chooser's answer has three forms: a path sets the folder, no value means cancelled and
    // changes nothing, and an empty path means that no folder is wanted.
    dialogs.folderAnswer = share();
    EXPECT_EQ(strip->menuChosen(*menuItemFor(MenuAction::HandInFolder)), MenuAction::HandInFolder);
    EXPECT_EQ(strip->handInFolder(), nativeUtf8(share()));
    // No folder was set before, so the chooser is opened with an empty path.
    EXPECT_EQ(dialogs.folderChooserOpenedAt, std::vector<fs::path>{fs::path()});

    dialogs.folderAnswer.reset(); // cancelled
    strip->chooseHandInFolder();
    EXPECT_EQ(strip->handInFolder(), nativeUtf8(share()));
    EXPECT_EQ(dialogs.folderChooserOpenedAt.back(), share()) << "the current folder chosen in the chooser";

    dialogs.folderAnswer = fs::path(); // no folder: the save dialog again
    strip->chooseHandInFolder();
    EXPECT_EQ(strip->handInFolder(), "");
    dialogs.saveAnswer = SaveTarget{folder.filePath("saved.png"), 0};
    strip->btnGamPrintMouseDown(MouseButton::Left);
    EXPECT_EQ(dialogs.saveDialogs, 1);
    EXPECT_TRUE(namesIn(share()).empty());
    const StoredSettings stored = readSettings(settingsFile());
    // The empty string is a stored value and differs from an absent one, so the decision for no
    // folder is kept in the file.
    EXPECT_EQ(stored.handInFolder, std::string()) << "chosen none is stored too";
}

// "未提出" itself unwritable (here a file stands in its place): the picture goes straight into the folder,
// and when that fails too the message says plainly that it was saved nowhere.
TEST_F(HandInPressTest, AnOutboxThatCannotBeWrittenHandsInDirectlyOrSaysNothingWasSaved) {
    // A file under the outbox's name keeps the folder from being created, so a picture has nowhere
    // to wait.
    ASSERT_TRUE(testing::writeBytes(outbox(), "x"));
    strip->setHandInFolder(utf8FromPath(share()));
    strip->btnGamPrintMouseDown(MouseButton::Left);
    const std::string name = "3年2組5番_山田_20270102-030405.png";
    EXPECT_TRUE(dialogs.errors.empty()) << dialogs.errors.front();
    EXPECT_EQ(dialogs.informations, std::vector<std::string>{"提出しました。\n" + name});
    ASSERT_EQ(namesIn(share()), std::vector<std::string>{name});
    EXPECT_TRUE(samePixels(testing::decodeFake(testing::readBytes(share() / pathFromUtf8(name))),
                           turned(monitorB(), 270)));

    // Now both places fail, the outbox and the folder. This is the one case where the picture is
    // lost, and the message must not promise a later delivery.
    const fs::path away = folder.filePath("gone");
    strip->setHandInFolder(utf8FromPath(away));
    strip->btnGamPrintMouseDown(MouseButton::Left);
    ASSERT_EQ(dialogs.errors.size(), 1u);
    const std::string &message = dialogs.errors[0];
    EXPECT_NE(message.find("未提出フォルダ " + nativeUtf8(outbox()) + " に書き込めません。"),
              std::string::npos)
        << message;
    EXPECT_NE(message.find("提出先フォルダにも書き込めません。"), std::string::npos) << message;
    EXPECT_NE(message.find("画像はどこにも保存されていません。"), std::string::npos) << message;
    // The one message is still that of the first press, so the second press did not report a
    // success.
    EXPECT_EQ(dialogs.informations.size(), 1u);
    EXPECT_EQ(testing::readBytes(outbox()), "x") << "what stood there is kept";
}

TEST_F(StripControllerTest, TheClockTextIsSetAtCreateAndAtEachTick) {
    // The create has already run in SetUp, with now at 2027-01-02 03:04:05; that moment, with its
    // zeros filled in, is the text expected here.
    EXPECT_EQ(window.clock, "20270102-030405") << "no backup is ever named after the placeholder";
    now = LocalTime{2027, 12, 31, 23, 59, 58};
    strip->clockTick();
    EXPECT_EQ(window.clock, "20271231-235958");
}

// Two presses in one second keep both backups; the file opened during the settle wait becomes the backup,
// and nothing else is left in the folder.
TEST_F(StripControllerTest, APressInTheSameSecondKeepsTheFirstBackup) {
    showWith(270, 1);
    window.clock = "20261215-090507";
    strip->btnGamPrintMouseDown(MouseButton::Left);
    strip->btnGamPrintMouseDown(MouseButton::Right);
    std::vector<fs::path> names = backups();
    std::sort(names.begin(), names.end());
    // The number goes in front of the extension, and the first backup keeps its plain name.
    // Sorted, the hyphen comes before the dot, so the later file stands first.
    EXPECT_EQ(names, (std::vector<fs::path>{"20261215-090507-2.jpg", "20261215-090507.jpg"}));
    for (const fs::path &name : names)
        EXPECT_TRUE(samePixels(testing::decodeFake(testing::readBytes(backupFolder() / name)),
                               turned(monitorB(), 270)))
            << name;
    EXPECT_TRUE(dialogs.errors.empty());
}

TEST_F(StripControllerTest, FileSaveTakesTheFormatOfTheNameElseOfTheChosenFilter) {
    struct Row {
        const char *name;
        const char *file;
        int filter;
        ImageFormat format;
    };
    // The rows set the name against the filter, where 0 is JPEG and 1 is PNG: shot.png with filter
    // 0 gives PNG and shot.jpg with filter 1 gives JPEG. For shot.bmp the filter decides the
    // content, yet the file keeps the name the user typed.
    const Row rows[] = {{"png by extension", "shot.png", 0, ImageFormat::Png},
                        {"extension in capitals", "SHOT2.PNG", 0, ImageFormat::Png},
                        {"jpg by extension", "shot.jpg", 1, ImageFormat::Jpeg},
                        {"other extension takes the chosen filter", "shot.bmp", 1, ImageFormat::Png},
                        {"other extension, the first filter", "shot.gif", 0, ImageFormat::Jpeg}};
    showWith(90, 2);
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        dialogs.saveAnswer = SaveTarget{folder.filePath(row.file), row.filter};
        strip->btnGamPrintMouseDown(MouseButton::Right);
        EXPECT_TRUE(dialogs.errors.empty());
        // Starts as the opposite of the row's format, so a decode that sets nothing cannot pass.
        ImageFormat format = row.format == ImageFormat::Png ? ImageFormat::Jpeg : ImageFormat::Png;
        EXPECT_TRUE(samePixels(testing::decodeFake(testing::readBytes(folder.filePath(row.file)), &format),
                               turned(monitorB(), 90)));
        EXPECT_EQ(format, row.format);
    }
}

// The next press turns its picture into a spare buffer while the clipboard holds the last one: what was
// copied stays as it was, and each press's result is its own screen.
TEST_F(StripControllerTest, TheClipboardKeepsItsPictureWhileLaterPressesTurnTheirOwn) {
    showWith(270, 3);
    std::vector<Image> held;
    for (int press = 0; press < 3; ++press) {
        // One colour per press, with first bytes 0, 80 and 160, so a single byte is enough to tell
        // later which press a picture came from.
        source.desktop =
            testing::filledImage(Size{112, 44}, std::uint8_t(press * 80), 40, std::uint8_t(200 - press * 60));
        strip->btnGamPrintMouseDown(MouseButton::Left);
        ASSERT_TRUE(dialogs.errors.empty());
        EXPECT_TRUE(samePixels(strip->rotated(), turned(monitorB(), 270))) << "press " << press;
        held.push_back(clipboard.held);
    }
    // Looked at only after the last press, because a buffer used again too early would spoil an
    // older picture during a later one.
    for (int press = 0; press < 3; ++press)
        EXPECT_EQ(held[std::size_t(press)].row(0)[0], std::uint8_t(press * 80))
            << "the picture copied by press " << press << " was changed later";
}

TEST_F(StripControllerTest, MenuItemsSetWhatTheDesignSays) {
    ASSERT_TRUE(strip->formShow());
    // Each item is chosen once, in menu order and on the same controller, so the checks after the
    // loop see the state left by the last item of each kind.
    for (std::size_t i = 0; i < kMenuItems.size(); ++i) {
        const MenuItemDesign &item = kMenuItems[i];
        SCOPED_TRACE(std::string(item.name));
        EXPECT_EQ(strip->menuChosen(i), item.action);
        if (item.action == MenuAction::Angle) {
            EXPECT_EQ(strip->kaitenKakdo(), item.value);
            EXPECT_EQ(window.checkedAngle, item.value);
        }
        if (item.action == MenuAction::Mode) {
            EXPECT_EQ(int(strip->outModo()), item.value);
            EXPECT_EQ(window.checkedMode, item.value);
        }
    }
    // This item switches over instead of setting a value: it starts off, one pass of the loop
    // turns it on, and the second choice turns it off again.
    EXPECT_TRUE(strip->printsNameAndTime()) << "chosen once: on";
    strip->menuChosen(*menuItemFor(MenuAction::NameAndTime));
    EXPECT_FALSE(strip->printsNameAndTime()) << "chosen again: off";
    EXPECT_EQ(strip->kaitenKakdo(), 270) << "the last angle item";
    EXPECT_EQ(strip->outModo(), OutputMode::Clipboard) << "the last mode item";
    // The loop also chose the item for closing. That is merely reported back as an action, for the
    // caller to act on; otherwise a settings file would exist by now.
    EXPECT_FALSE(fs::exists(settingsFile())) << "the menu changes only the program state";
}

TEST_F(StripControllerTest, TheDesignsRadioGroupsAndItemsForEachValue) {
    // The pair holds the first and the last index of the group, both included. The modes 1, 2 and
    // 3 stand at 5 to 7, and the item at 4 belongs to neither group.
    EXPECT_EQ(radioGroupOf(*menuItemFor(MenuAction::Angle, 90)), (std::pair<std::size_t, std::size_t>{0, 3}));
    EXPECT_EQ(radioGroupOf(*menuItemFor(MenuAction::Mode, 3)), (std::pair<std::size_t, std::size_t>{5, 7}));
    EXPECT_EQ(menuItemFor(MenuAction::Angle, 45), std::nullopt);
    EXPECT_EQ(menuItemFor(MenuAction::Mode, int(kDefaultMode)), menuItemFor(MenuAction::Mode, 1));
    EXPECT_EQ(kMenuItems[*menuItemFor(MenuAction::Close)].name, "pmSyuryo");
}

// A close asked for while a dialog of the press is open waits for the press, which still reads the name
// line and writes the settings; the close then goes ahead without writing them again.
TEST_F(StripControllerTest, ACloseDuringAPressWaitsForThePress) {
    struct Row {
        const char *name;
        std::function<void(StripControllerTest &)> breakIt;
        std::size_t errors;
        // True when the typed name is in the file at the end, whoever wrote it. In the last row
        // the press fails before its settings and the close writes them.
        bool pressWrites;
    };
    const Row rows[] = {
        {"a press that ends well", [](StripControllerTest &) {}, 0, true},
        {"a press whose settings write fails",
         [](StripControllerTest &t) { ASSERT_TRUE(fs::create_directory(t.settingsFile())); }, 1, false},
        {"a press whose print fails: the close writes",
         [](StripControllerTest &t) { t.printer.failure = "印刷に失敗しました (PDF)。"; }, 1, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        SetUp();
        showWith(270, 1);
        // showWith has written this file, so it is removed: a name found later must come from the
        // press or the close, and the second row can put a folder in its place.
        fs::remove(settingsFile());
        row.breakIt(*this);
        printer.answer = true;
        std::optional<bool> closesAtOnce;
        // Asks for the close in the middle of the press, while the print dialog is open. The
        // answer is kept and checked afterwards: false, because the press is still at work and has
        // yet to read the name line.
        printer.whileChoosing = [&] {
            window.name = "typed while the dialog was open";
            closesAtOnce = strip->requestClose();
        };
        EXPECT_TRUE(strip->btnGamPrintMouseDown(MouseButton::Left)) << "the press's end reports the close";
        EXPECT_EQ(closesAtOnce, false);
        EXPECT_TRUE(strip->requestClose()) << "then it goes ahead";
        // In the second row the press has already tried to write and shown the failure. A close
        // that tried again would make it two errors.
        EXPECT_EQ(dialogs.errors.size(), row.errors) << "a failed write is shown once";
        if (row.pressWrites) {
            EXPECT_EQ(readSettings(settingsFile()).nameLine, "typed while the dialog was open");
        }
        // The request has been used up, so a later press does not report it again. This comes
        // after the count of errors because the middle button writes the settings too.
        EXPECT_FALSE(strip->btnGamPrintMouseDown(MouseButton::Other)) << "no close asked for";
    }
}

TEST_F(StripControllerTest, ACloseOutsideAPressWritesTheSettingsAndClosesEvenWhenThatFails) {
    showWith(90, 3);
    window.name = "closing";
    EXPECT_TRUE(strip->requestClose());
    EXPECT_EQ(readSettings(settingsFile()), (StoredSettings{"closing", 90, 3}));
    fs::remove(settingsFile());
    fs::create_directory(settingsFile());
    // Here the failed write is shown but does not hold the close back, unlike formCloseQuery,
    // which answers false in the same situation.
    EXPECT_TRUE(strip->requestClose()) << "the strip has no other way out";
    ASSERT_EQ(dialogs.errors.size(), 1u);
    EXPECT_EQ(dialogs.errors[0], nativeUtf8(settingsFile()) + " に書き込めません");
}

} // namespace
} // namespace pravelo
