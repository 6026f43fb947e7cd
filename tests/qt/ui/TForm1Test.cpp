/*
 * Drives the strip window through its real buttons, keys and menu items, while fakes stand in for
 * the screen, dialogs, clipboard and printer. A test optionally writes the settings file, creates
 * the form with start(), acts on it, and then looks at the form, at what the fakes recorded and at
 * the settings file in a temporary folder. The file has to be written before start(), since the
 * form takes its stored values when it starts. Tests that loop over rows share one set of fakes,
 * so whatever a fake has recorded carries over until it is cleared.
 */
#include "base/AtomicFile.h"
#include "base/Text.h"
#include "capture/StripDesign.h"
#include "ports/ImageEncoder.h"
#include "qt/platform/QtImage.h"
#include "qt/support/QtFakes.h"
#include "qt/ui/CaptureButton.h"
#include "qt/ui/CheckWindow.h"
#include "qt/ui/Unit1.h"
#include "support/SystemReason.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include <cerrno>

using namespace pravelo;
using namespace pravelo::testing;

namespace {

// What the name line holds when no settings file exists.
const QString kTemplate = QStringLiteral("( )年( )組( )番 氏名( )");

// Owns everything the form is given. Members are destroyed in reverse order, so the form goes
// first, while the fakes it was built with still exist.
class Form1Test : public ::testing::Test {
protected:
    // Two 64x36 monitors side by side make a 128x36 desktop, with the strip reported on the right
    // one.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        screen.monitorList = {{"A", Rect{0, 0, 64, 36}}, {"B", Rect{64, 0, 64, 36}}};
        locator.frame = Rect{70, 10, 40, 8}; // on B
        QImage desktop(128, 36, QImage::Format_RGB32);
        // Red follows x (at most 254) and green follows y (at most 245), so no two pixels of the
        // desktop have the same colour and nothing wraps around.
        for (int y = 0; y < 36; ++y)
            for (int x = 0; x < 128; ++x)
                desktop.setPixel(x, y, qRgb(x * 2, y * 7, (x + y) % 256));
        screen.desktop = imageFromQImage(desktop);
    }

    // Creates and shows a form. It may be called again within a test: the new form is built before
    // the old one is destroyed, and references to the old one are then invalid.
    TForm1 &start() {
        form = std::make_unique<TForm1>(
            Form1Services{StripServices{Ports{screen, dialogs, clipboard, printer, *encoder},
                                        pathFromUtf8(iniPath().toStdString()),
                                        pathFromUtf8((folder() + QStringLiteral("BACKUP")).toStdString()),
                                        std::chrono::milliseconds(0)},
                          locator, nullptr, [this] { return clock; }});
        form->show();
        return *form;
    }
    // Ends with a slash, so a file name can be appended directly.
    QString folder() const { return dir.path() + QLatin1Char('/'); }
    QString iniPath() const { return folder() + QStringLiteral("Quorvast.ini"); }
    // Replaces the whole file, as opening for writing only truncates it. The assertion leaves just
    // this helper, not the calling test, and the file is closed when the helper returns.
    void writeIni(const QByteArray &text) {
        QFile file(iniPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    // Gives an empty string when the file cannot be opened, so a search for a setting then fails
    // instead of stopping the test.
    QString iniText() const {
        QFile file(iniPath());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    // Only the button going down is sent, never its release: a capture must come from the press
    // itself.
    void press(Qt::MouseButton button) { QTest::mousePress(form->btnGamPrint, button); }

    QTemporaryDir dir;
    FakeScreenSource screen;
    FakeLocator locator;
    FakeDialogs dialogs;
    FakeClipboard clipboard;
    FakePrinter printer;
    // The one port that is not a fake: images are encoded by the system's encoder.
    const std::unique_ptr<ImageEncoder> encoder = makeSystemImageEncoder();
    // The form asks for the time through a lambda that reads this member at each call, so the
    // expected texts are fixed: 2026/12/15 09:05:07.
    LocalTime clock{2026, 12, 15, 9, 5, 7};
    std::unique_ptr<TForm1> form;
};

TEST_F(Form1Test, FirstStartWithoutSettingsFile) {
    TForm1 &f = start();
    EXPECT_EQ(f.windowTitle(), QString::fromUtf8(kVersionLine.data(), qsizetype(kVersionLine.size())));
    EXPECT_EQ(f.Edit1->text(), kTemplate);
    EXPECT_EQ(f.kaitenKakdo(), 270);
    EXPECT_TRUE(f.pmkaiten270->isChecked());
    EXPECT_EQ(int(f.outModo()), 1);
    EXPECT_TRUE(f.pmInsatu->isChecked());
    EXPECT_EQ(f.size(), QSize(500, 40));
    EXPECT_TRUE(f.windowFlags() & Qt::WindowStaysOnTopHint);
    // The four flags are joined into one mask, so a single one of them being set fails the check.
    EXPECT_FALSE(f.windowFlags() & (Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint |
                                    Qt::WindowMaximizeButtonHint | Qt::WindowSystemMenuHint));
    EXPECT_EQ(f.ednow->text(), QStringLiteral("20261215-090507")) << "the clock is set at creation";
    EXPECT_FALSE(QFile::exists(iniPath())) << "the file is created by the first press or close";
}

// Each row starts a new form on its own file. A key missing from the file falls back to its
// default, angle 270 or mode 1; 0x5A is read as hexadecimal, 5 * 16 + 10 = 90.
TEST_F(Form1Test, StoredValuesAndTheMenuChecks) {
    struct Row {
        const char *name;
        QByteArray file;
        int angle;
        QAction *TForm1::*checkedAngle; // null: the 0 item stays as created (unchecked)
        int mode;
    };
    const Row rows[] = {
        {"hex angle", "[rote]\nkaiten=0x5A\n", 90, &TForm1::pmkaiten90, 1},
        {"junk angle gives the default", "[rote]\nkaiten=abc\n", 270, &TForm1::pmkaiten270, 1},
        {"angle without a menu item", "[rote]\nkaiten=45\n", 45, nullptr, 1},
        {"clipboard mode", "[modo]\noutModo=3\n", 270, &TForm1::pmkaiten270, 3},
        {"mode without a menu item", "[modo]\noutModo=5\n", 270, &TForm1::pmkaiten270, 5},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        writeIni(row.file);
        TForm1 &f = start();
        EXPECT_EQ(f.kaitenKakdo(), row.angle);
        EXPECT_EQ(int(f.outModo()), row.mode);
        // Goes through all four angle items, so it also proves that the others are unchecked. A
        // null checkedAngle equals none of them, and then all four must be off.
        for (QAction *TForm1::*item :
             {&TForm1::pmKaiten0, &TForm1::pmkaiten90, &TForm1::pmkaiten180, &TForm1::pmkaiten270})
            EXPECT_EQ((f.*item)->isChecked(), item == row.checkedAngle);
        EXPECT_EQ(f.pmClip->isChecked(), row.mode == 3);
        // With no item for the mode, the check made at creation stays.
        EXPECT_EQ(f.pmInsatu->isChecked(), row.mode != 3);
    }
}

TEST_F(Form1Test, MenuItemsFormTwoRadioGroups) {
    TForm1 &f = start();
    f.pmkaiten90->trigger();
    EXPECT_EQ(f.kaitenKakdo(), 90);
    EXPECT_TRUE(f.pmkaiten90->isChecked());
    EXPECT_FALSE(f.pmkaiten270->isChecked());
    // Checking an item of the second group must clear only its own partner: the angle chosen above
    // is looked at again afterwards.
    f.pmClip->trigger();
    EXPECT_EQ(int(f.outModo()), 3);
    EXPECT_TRUE(f.pmClip->isChecked());
    EXPECT_FALSE(f.pmInsatu->isChecked());
    EXPECT_TRUE(f.pmkaiten90->isChecked()) << "the groups are independent";
    EXPECT_FALSE(QFile::exists(iniPath())) << "the menu changes only the program state";
}

TEST_F(Form1Test, NameAndTimeItemComesAfterASeparatorAndIsStoredOnceChosen) {
    TForm1 &f = start();
    const QList<QAction *> items = f.PopupMenu1->actions();
    // The items are counted from the end below, and with fewer than four the index would be
    // negative.
    ASSERT_GE(items.size(), 4);
    EXPECT_EQ(items[items.size() - 3], f.pmSimeiNitizi);
    EXPECT_TRUE(items[items.size() - 4]->isSeparator());
    EXPECT_EQ(f.pmSimeiNitizi->text(), QStringLiteral("用紙に氏名と日時を印字"));
    EXPECT_TRUE(f.pmSimeiNitizi->isCheckable());
    EXPECT_FALSE(f.pmSimeiNitizi->isChecked()) << "off by default";
    EXPECT_TRUE(f.pmInsatu->isChecked()) << "in no radio group";

    // With no settings file the output mode is 1, so the presses below end at the fake printer,
    // which keeps one caption per page.
    printer.answer = true;
    f.Edit1->setText(QStringLiteral("1年1組1番 Zoë"));
    f.pmSimeiNitizi->trigger();
    EXPECT_TRUE(f.pmSimeiNitizi->isChecked());
    EXPECT_TRUE(f.strip().printsNameAndTime());
    EXPECT_FALSE(QFile::exists(iniPath())) << "the menu changes only the program state";
    press(Qt::RightButton);
    // The message is evaluated only when the assertion fails, so front() is not called on an empty
    // list.
    ASSERT_TRUE(dialogs.errors.empty()) << dialogs.errors.front();
    ASSERT_EQ(printer.captions.size(), 1u);
    // The caption has two parts: the name line as typed, and the time to the minute with two
    // leading spaces. The seconds of the clock, 7, are dropped.
    EXPECT_EQ(printer.captions[0], (PageCaption{"1年1組1番 Zoë", "  2026/12/15 09:05"}));
    // The key must follow its section header directly, with CR LF line ends.
    EXPECT_TRUE(iniText().contains(QStringLiteral("[印刷]\r\n氏名日時=1\r\n"))) << iniText().toStdString();

    f.pmSimeiNitizi->trigger();
    EXPECT_FALSE(f.strip().printsNameAndTime());
    press(Qt::RightButton);
    ASSERT_EQ(printer.captions.size(), 2u);
    // Switched off, the page still gets a caption entry, but an empty one. That is why the count
    // goes up to 2.
    EXPECT_TRUE(printer.captions[1].isEmpty());
    // Once chosen, the setting is stored as 0 when switched off; the key does not disappear.
    EXPECT_TRUE(iniText().contains(QStringLiteral("氏名日時=0"))) << iniText().toStdString();
}

TEST_F(Form1Test, NameAndTimeChosenBeforeIsCheckedAtStart) {
    writeIni("[modo]\noutModo=3\n[印刷]\n氏名日時=1\n");
    TForm1 &f = start();
    EXPECT_TRUE(f.pmSimeiNitizi->isChecked());
    EXPECT_TRUE(f.pmClip->isChecked());
}

// The middle button takes no picture, yet its press saves the settings like the others.
TEST_F(Form1Test, EachMouseButtonAndWhatItCaptures) {
    struct Row {
        const char *name;
        Qt::MouseButton button;
        int grabs;
    };
    const Row rows[] = {{"left captures", Qt::LeftButton, 1},
                        {"right captures", Qt::RightButton, 1},
                        {"middle captures nothing", Qt::MiddleButton, 0}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        QFile::remove(iniPath());
        // The fake keeps its grabs over all rows, so without this the second row would count two.
        screen.grabs.clear();
        writeIni("[modo]\noutModo=4\n");
        start();
        press(row.button);
        EXPECT_EQ(int(screen.grabs.size()), row.grabs);
        EXPECT_TRUE(iniText().contains(QStringLiteral("outModo=4"))) << "every press writes the settings";
        // The file written above holds no angle, so this line can only come from the press.
        // outModo=4 alone would be found even if nothing had been saved.
        EXPECT_TRUE(iniText().contains(QStringLiteral("kaiten=270")));
        EXPECT_TRUE(dialogs.errors.empty());
    }
}

// The keys on the button stand for its mouse buttons; a click made without the mouse (a screen reader's Press
// action) for the left one. Whether the strip was in the picture is whether it was shown at the copy.
TEST_F(Form1Test, KeysAndTheClickActionStandForTheMouseButtons) {
    // The list has one entry per copy of the screen, in order, so it checks the number of captures
    // and the strip's visibility together. An empty list means no capture.
    struct Row {
        const char *name;
        std::function<void(CaptureButton *)> press;
        std::vector<bool> stripShownAtCopies;
    };
    // Returns a function that clicks the key later. The key and modifiers are captured by value
    // because the parameters are gone by then.
    const auto key = [](Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        return [k, modifiers](CaptureButton *button) { QTest::keyClick(button, k, modifiers); };
    };
    const Row rows[] = {
        {"Space: with the strip", key(Qt::Key_Space), {true}},
        {"Enter: with the strip", key(Qt::Key_Return), {true}},
        {"keypad Enter: with the strip", key(Qt::Key_Enter, Qt::KeypadModifier), {true}},
        {"Shift+Space: without it", key(Qt::Key_Space, Qt::ShiftModifier), {false}},
        {"Shift+Enter: without it", key(Qt::Key_Return, Qt::ShiftModifier), {false}},
        {"a held key is one press",
         [](CaptureButton *button) {
             // Press, repeat and release are sent separately, because keyClick would release the
             // key at once and leave no time for a repeat.
             QTest::sendKeyEvent(QTest::Press, button, Qt::Key_Space, ' ', Qt::NoModifier);
             // The last argument marks the event as an auto-repeat, which is how a key that is
             // held down reports itself.
             QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "), true);
             QCoreApplication::sendEvent(button, &repeat);
             QTest::sendKeyEvent(QTest::Release, button, Qt::Key_Space, ' ', Qt::NoModifier);
         },
         {true}},
        {"other keys: none", key(Qt::Key_A), {}},
        {"the Press action: with the strip", [](CaptureButton *button) { button->click(); }, {true}},
        {"a mouse press is one capture, not also a click",
         [](CaptureButton *button) { QTest::mouseClick(button, Qt::LeftButton); },
         {true}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        writeIni("[modo]\noutModo=3\n");
        TForm1 &f = start();
        std::vector<bool> shown;
        // Runs in the middle of the capture, the only moment at which it shows whether the strip
        // is in the picture. After the press it is visible again in every row.
        screen.onGrab = [&] { shown.push_back(f.isVisible()); };
        f.btnGamPrint->setFocus();
        row.press(f.btnGamPrint);
        EXPECT_EQ(shown, row.stripShownAtCopies);
        EXPECT_TRUE(f.isVisible());
        EXPECT_TRUE(dialogs.errors.empty());
        // The callback refers to variables of this pass, so it must not outlive it.
        screen.onGrab = nullptr;
    }
}

// Shift+F10 opens the menu the menu key opens, at the control that has the keyboard: on the button the
// strip's, on the name line the line's own editing items, then the strip's.
TEST_F(Form1Test, ShiftF10OpensTheMenuAtTheControl) {
    TForm1 &f = start();
    for (QWidget *control : {static_cast<QWidget *>(f.btnGamPrint), static_cast<QWidget *>(f.Edit1)}) {
        SCOPED_TRACE(control->objectName().toStdString());
        control->setFocus();
        QList<QAction *> items;
        QRect where;
        // Queued before the key is sent, because an open menu may run its own event loop and not
        // return until it is closed. The timer fires inside that loop, reads the menu and closes
        // it.
        QTimer::singleShot(0, [&] {
            if (QWidget *popup = QApplication::activePopupWidget()) {
                items = popup->actions();
                where = popup->geometry();
                popup->close();
            }
        });
        QTest::keyClick(control, Qt::Key_F10, Qt::ShiftModifier);
        // If the menu opened without a loop of its own, the timer has not fired yet and does so
        // here.
        QCoreApplication::processEvents();
        ASSERT_FALSE(items.isEmpty()) << "no menu";
        // The menu may be gone by now, so its items are compared only as pointers and not used.
        EXPECT_EQ(items.back(), f.pmDousaKakunin) << "the strip's items come last";
        // Both sides are true for the name line, whose menu is longer by its editing items, and
        // both are false for the button.
        EXPECT_EQ(items.size() > f.PopupMenu1->actions().size(), control == f.Edit1)
            << "the line's own first";
        // The control's rectangle in screen coordinates, the same ones the popup's geometry uses.
        const QRect controlOnScreen(control->mapToGlobal(QPoint(0, 0)), control->size());
        // A menu taller than the room below the control is pushed up until it fits the screen: it still
        // starts across the control, at the point asked for.
        EXPECT_TRUE(where.intersects(controlOnScreen) && where.left() >= controlOnScreen.left() &&
                    where.left() <= controlOnScreen.right())
            << "not at the control";
    }
}

// Tab and Shift+Tab move between the button and the name line only: the clock field is never reached, nor
// read out.
TEST_F(Form1Test, TabReachesTheButtonAndTheNameLineOnly) {
    TForm1 &f = start();
    EXPECT_EQ(f.btnGamPrint->nextInFocusChain(), f.Edit1);
    QWidget *afterNameLine = f.Edit1->nextInFocusChain();
    // Widgets that do not accept Tab also stand in the focus chain, so they are skipped. The chain
    // is a ring, so the walk ends at the button at the latest.
    while (afterNameLine != f.btnGamPrint && !(afterNameLine->focusPolicy() & Qt::TabFocus))
        afterNameLine = afterNameLine->nextInFocusChain();
    EXPECT_EQ(afterNameLine, f.btnGamPrint) << "Tab from the name line comes back to the button";
    EXPECT_FALSE(f.isAncestorOf(f.ednow)) << "the clock field is no control of the strip";
    EXPECT_FALSE(f.ednow->isVisible());
    EXPECT_EQ(f.ednow->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(f.Edit1->accessibleName().toStdString(), kStrip.nameLineName);
    const QString hint = f.btnGamPrint->toolTip();
    // Only the start of the hint is fixed here, while the key names may stand anywhere in it.
    EXPECT_TRUE(hint.startsWith(
        QStringLiteral("左クリック:フォーム含めてキャプチャー、右クリック:フォーム隠してキャプチャー")));
    for (const char *keys : {"Space/Enter", "Shift+Space/Shift+Enter", "Shift+F10"})
        EXPECT_TRUE(hint.contains(QLatin1String(keys))) << keys;
}

// File and window disagree on purpose, in both name and mode: a press that read the file again
// would bring back "stored" and mode 1.
TEST_F(Form1Test, CaptureWithoutTheWindowKeepsWhatTheUserTypedAndChose) {
    writeIni("[氏名セクション]\n氏名文字=stored\n[modo]\noutModo=1\n");
    TForm1 &f = start();
    f.Edit1->setText(QStringLiteral("1年2組3番 山田花子"));
    f.pmClip->trigger();
    press(Qt::RightButton);
    EXPECT_EQ(f.Edit1->text(), QStringLiteral("1年2組3番 山田花子"));
    EXPECT_EQ(int(f.outModo()), 3);
    // Mode 3 puts the picture on the clipboard. With the file's mode 1 nothing would be held
    // there.
    EXPECT_FALSE(clipboard.held.isNull()) << "the output chosen in the menu is used";
    EXPECT_TRUE(iniText().contains(QStringLiteral("氏名文字=1年2組3番 山田花子")));
}

TEST_F(Form1Test, TheHandInFolderItemComesBeforeTheCheckAndOpensTheChooser) {
    TForm1 &f = start();
    const QList<QAction *> items = f.PopupMenu1->actions();
    ASSERT_GE(items.size(), 2);
    EXPECT_EQ(items[items.size() - 2], f.pmTeisyutu);
    EXPECT_EQ(f.pmTeisyutu->text(), QStringLiteral("提出先フォルダ..."));
    EXPECT_FALSE(f.pmTeisyutu->isCheckable());
    // Built from UTF-16, so the folder's name does not depend on the system's 8-bit encoding.
    dialogs.folderAnswer = std::filesystem::path(dir.path().toStdU16String());
    f.pmTeisyutu->trigger();
    EXPECT_EQ(dialogs.folderChooserOpenedAt.size(), 1u);
    // Compared as paths, after the stored UTF-8 text has been turned into one.
    EXPECT_EQ(pathFromUtf8(f.strip().handInFolder()), *dialogs.folderAnswer);
}

// The report in a window the admin can copy from: read-only, and "コピー" puts all of it on the clipboard.
TEST_F(Form1Test, TheCheckItemShowsTheReportToReadAndCopy) {
    TForm1 &f = start();
    EXPECT_EQ(f.PopupMenu1->actions().back(), f.pmDousaKakunin);
    EXPECT_EQ(f.pmDousaKakunin->text(), QStringLiteral("動作確認..."));
    f.pmDousaKakunin->trigger();
    // Found among the form's children, so the report window must have the strip as an ancestor.
    auto *window = f.findChild<CheckWindow *>();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(window->isModal()) << "the strip stays usable";
    EXPECT_TRUE(window->text()->isReadOnly());
    const QString report = window->text()->toPlainText();
    EXPECT_TRUE(report.startsWith(QStringLiteral("Pravelo 動作確認\n")));
    EXPECT_TRUE(report.contains(QStringLiteral(" 設定ファイル: ")));
    EXPECT_TRUE(report.contains(QStringLiteral(" プログラム: Pravelo ")));
    // Emptied first, so that text left by something else cannot pass for the copied report.
    QGuiApplication::clipboard()->clear();
    auto *copy = window->findChild<QPushButton *>(QStringLiteral("copy"));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->text(), QStringLiteral("コピー"));
    copy->click();
    // This is the application's real clipboard, not the fixture's fake, which stands only for the
    // capture's port.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), report);
    window->close();
}

TEST_F(Form1Test, TheMenuIsBuiltFromTheDesign) {
    TForm1 &f = start();
    const QList<QAction *> items = f.PopupMenu1->actions();
    // Must stop the test on a mismatch, as the loop below uses the design's index on the menu's
    // list.
    ASSERT_EQ(std::size_t(items.size()), kMenuItems.size());
    for (std::size_t i = 0; i < kMenuItems.size(); ++i) {
        const MenuItemDesign &design = kMenuItems[i];
        SCOPED_TRACE(std::string(design.name));
        QAction *item = items[qsizetype(i)];
        EXPECT_EQ(item->objectName().toStdString(), design.name);
        // findChild returns one object for a name, so a second item with the same object name
        // would fail here.
        EXPECT_EQ(item, f.findChild<QAction *>(item->objectName())) << "the member of that name";
        EXPECT_EQ(item->isSeparator(), design.action == MenuAction::Separator);
        if (!item->isSeparator()) {
            EXPECT_EQ(item->text().toStdString(), design.caption);
        }
        // A radio item counts as checkable even if the design does not say so separately.
        EXPECT_EQ(item->isCheckable(), design.radio || design.checkable);
    }
    // Each member carries its item.
    for (const auto &[member, name] : std::initializer_list<std::pair<QAction * TForm1::*, const char *>>{
             {&TForm1::pmKaiten0, "pmKaiten0"},
             {&TForm1::pmkaiten270, "pmkaiten270"},
             {&TForm1::N2, "N2"},
             {&TForm1::pmClip, "pmClip"},
             {&TForm1::pmSyuryo, "pmSyuryo"},
             {&TForm1::pmSimeiNitizi, "pmSimeiNitizi"},
             {&TForm1::pmTeisyutu, "pmTeisyutu"},
             {&TForm1::pmDousaKakunin, "pmDousaKakunin"}}) {
        // The loop above compares menu and design only; this ties the form's public members to
        // those items.
        EXPECT_EQ((f.*member)->objectName(), QLatin1String(name));
    }
    EXPECT_EQ(f.btnGamPrint->text().toStdString(), kStrip.button.text);
    // The button ends at x 72 and the name line runs from 75 to 494, so both fit side by side in
    // the 500 pixel strip.
    EXPECT_EQ(f.btnGamPrint->geometry(), QRect(0, 2, 73, 25));
    EXPECT_EQ(f.Edit1->geometry(), QRect(75, 2, 420, 32));
    EXPECT_EQ(f.Edit1->font().pixelSize(), 20);
    EXPECT_EQ(f.btnGamPrint->toolTip().toStdString(), kStrip.buttonHint);
}

// A close asked for while a modal dialog of a press is open (here the print dialog, whose event loop the
// close is posted into) must not end the program under the press: the strip closes once the press has ended,
// with what was typed meanwhile stored, and the settings written once.
TEST_F(Form1Test, ACloseDuringAPressWaitsForThePress) {
    // The writable pass must come first: the second one puts a directory in the file's place, and
    // that stays.
    for (const bool writable : {true, false}) {
        SCOPED_TRACE(writable ? "settings written" : "settings not writable");
        if (!writable) {
            // The first pass left a settings file here, and a directory cannot be made under a
            // name in use. A directory at that path makes each attempt to write the file fail.
            QFile::remove(iniPath());
            ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("Quorvast.ini")));
        }
        TForm1 &f = start();
        printer.answer = true;
        bool openAfterTheClose = false;
        // Called by the fake printer while its dialog would be open, so everything in it happens
        // in the middle of the press.
        printer.whileChoosing = [&] {
            // The close is posted, not called, so it arrives through the event loop, as a user's
            // click would. With the form as context it is dropped if the form is destroyed first.
            QTimer::singleShot(0, &f, [&f] { f.close(); });
            QTest::qWait(20); // the dialog's own event loop, as a modal dialog runs one
            // Set after the close was asked for: finding this text in the file proves that the
            // settings are written after the dialog, not when the close arrives.
            f.Edit1->setText(QStringLiteral("typed while the dialog was open"));
            openAfterTheClose = f.isVisible();
        };
        // Returns only after the whole press, with the postponed close included, so the checks
        // below need no waiting.
        press(Qt::LeftButton);
        EXPECT_TRUE(openAfterTheClose) << "closed under the press";
        EXPECT_FALSE(f.isVisible()) << "closed once the press had ended";
        EXPECT_EQ(printer.pages.size(), 1u) << "the press went on to its page";
        if (writable) {
            EXPECT_TRUE(dialogs.errors.empty());
            EXPECT_TRUE(iniText().contains(QStringLiteral("氏名文字=typed while the dialog was open")));
        } else {
            // Both the press and the close have reason to save, but the user must see one message,
            // not two.
            EXPECT_EQ(dialogs.errors.size(), 1u) << "the failed write is shown once, and the strip closes";
        }
        // The callback holds references to this pass's form and flag, so it is removed before they
        // go.
        printer.whileChoosing = nullptr;
        printer.pages.clear();
        dialogs.errors.clear();
        form.reset();
    }
}

TEST_F(Form1Test, ClosingWritesTheSettings) {
    TForm1 &f = start();
    f.Edit1->setText(QStringLiteral("2年1組"));
    f.pmkaiten180->trigger();
    // The menu's closing item must take the same path as the window's own close, with the settings
    // saved on the way.
    f.pmSyuryo->trigger();
    EXPECT_FALSE(f.isVisible());
    EXPECT_TRUE(iniText().contains(QStringLiteral("氏名文字=2年1組")));
    EXPECT_TRUE(iniText().contains(QStringLiteral("kaiten=180")));
}

TEST_F(Form1Test, ClosingWithAnUnwritableSettingsFileShowsTheErrorAndStillCloses) {
    // A directory under the settings file's name makes writing impossible on any system, whatever
    // rights the user running the tests has.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("Quorvast.ini")));
    TForm1 &f = start();
    // True means that the close was accepted: a failed save may not keep the window open.
    EXPECT_TRUE(f.close());
    ASSERT_EQ(dialogs.errors.size(), 1u);
    // The message names the full path with the platform's own separators.
    EXPECT_EQ(dialogs.errors[0],
              QStringLiteral("%1 に書き込めません").arg(QDir::toNativeSeparators(iniPath())).toStdString());
    EXPECT_FALSE(f.isVisible());
}

} // namespace
