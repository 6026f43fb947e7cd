#include "capture/HelpText.h"
#include "imaging/URotateImage.h"
#include "ports/ImageEncoder.h"
#include "base/AtomicFile.h"
#include "base/Text.h"
#include "qt/platform/QtImage.h"
#include "qt/support/QtFakes.h"
#include "qt/ui/CaptureButton.h"
#include "qt/ui/Unit1.h"
#include "support/SystemReason.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <cerrno>

using namespace pravelo;
using namespace pravelo::testing;

namespace {

const QString kTemplate = QStringLiteral("( )年( )組( )番 氏名( )");

class Form1Test : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        screen.monitorList = {{"A", Rect{0, 0, 64, 36}}, {"B", Rect{64, 0, 64, 36}}};
        locator.frame = Rect{70, 10, 40, 8}; // on B
        QImage desktop(128, 36, QImage::Format_RGB32);
        for (int y = 0; y < 36; ++y)
            for (int x = 0; x < 128; ++x)
                desktop.setPixel(x, y, qRgb(x * 2, y * 7, (x + y) % 256));
        screen.desktop = imageFromQImage(desktop);
    }

    TForm1 &start() {
        form =
            std::make_unique<TForm1>(Form1Services{screen, locator, dialogs, clipboard, printer, *encoder,
                                                   iniPath(), folder() + QStringLiteral("BACKUP"), nullptr,
                                                   std::chrono::milliseconds(0), [this] { return clock; }});
        form->show();
        return *form;
    }
    QString folder() const { return dir.path() + QLatin1Char('/'); }
    QString iniPath() const { return folder() + QStringLiteral("Quorvast.ini"); }
    void writeIni(const QByteArray &text) {
        QFile file(iniPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    QString iniText() const {
        QFile file(iniPath());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    void press(Qt::MouseButton button) { QTest::mousePress(form->btnGamPrint, button); }
    QImage monitorB() const { return toQImage(cut(screen.desktop, Rect{64, 0, 64, 36})); }
    QImage turned(const QImage &picture, int angle) const {
        Image out;
        RotateImage(imageFromQImage(picture), out, float(angle));
        return toQImage(out);
    }

    QTemporaryDir dir;
    FakeScreenSource screen;
    FakeLocator locator;
    FakeDialogs dialogs;
    FakeClipboard clipboard;
    FakePrinter printer;
    const std::unique_ptr<ImageEncoder> encoder = makeSystemImageEncoder();
    QDateTime clock{QDate(2026, 12, 15), QTime(9, 5, 7)};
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
    EXPECT_FALSE(f.windowFlags() & (Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint |
                                    Qt::WindowMaximizeButtonHint | Qt::WindowSystemMenuHint));
    EXPECT_EQ(f.ednow->text(), QStringLiteral("20261215-090507")) << "the clock is set at creation";
    EXPECT_FALSE(QFile::exists(iniPath())) << "the file is created by the first press or close";
}

TEST_F(Form1Test, ClockTextFormat) {
    EXPECT_EQ(clockText(QDateTime(QDate(2027, 1, 2), QTime(23, 4, 5))), QStringLiteral("20270102-230405"));
    EXPECT_EQ(clockText(QDateTime(QDate(2026, 12, 31), QTime(0, 0, 0))), QStringLiteral("20261231-000000"));
}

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
    f.pmClip->trigger();
    EXPECT_EQ(int(f.outModo()), 3);
    EXPECT_TRUE(f.pmClip->isChecked());
    EXPECT_FALSE(f.pmInsatu->isChecked());
    EXPECT_TRUE(f.pmkaiten90->isChecked()) << "the groups are independent";
    EXPECT_FALSE(QFile::exists(iniPath())) << "the menu changes only the program state";
}

TEST_F(Form1Test, NameAndTimeItemComesLastAfterASeparatorAndIsStoredOnceChosen) {
    TForm1 &f = start();
    const QList<QAction *> items = f.PopupMenu1->actions();
    ASSERT_GE(items.size(), 2);
    EXPECT_EQ(items.back(), f.pmSimeiNitizi);
    EXPECT_TRUE(items[items.size() - 2]->isSeparator());
    EXPECT_EQ(f.pmSimeiNitizi->text(), QStringLiteral("用紙に氏名と日時を印字"));
    EXPECT_TRUE(f.pmSimeiNitizi->isCheckable());
    EXPECT_FALSE(f.pmSimeiNitizi->isChecked()) << "off by default";
    EXPECT_TRUE(f.pmInsatu->isChecked()) << "in no radio group";

    printer.answer = true;
    f.Edit1->setText(QStringLiteral("1年1組1番 Zoë"));
    f.pmSimeiNitizi->trigger();
    EXPECT_TRUE(f.pmSimeiNitizi->isChecked());
    EXPECT_TRUE(f.strip().printsNameAndTime());
    EXPECT_FALSE(QFile::exists(iniPath())) << "the menu changes only the program state";
    press(Qt::RightButton);
    ASSERT_TRUE(dialogs.errors.empty()) << dialogs.errors.front();
    ASSERT_EQ(printer.captions.size(), 1u);
    EXPECT_EQ(printer.captions[0], (PageCaption{"1年1組1番 Zoë", "  2026/12/15 09:05"}));
    EXPECT_TRUE(iniText().contains(QStringLiteral("[印刷]\r\n氏名日時=1\r\n"))) << iniText().toStdString();

    f.pmSimeiNitizi->trigger();
    EXPECT_FALSE(f.strip().printsNameAndTime());
    press(Qt::RightButton);
    ASSERT_EQ(printer.captions.size(), 2u);
    EXPECT_TRUE(printer.captions[1].isEmpty());
    EXPECT_TRUE(iniText().contains(QStringLiteral("氏名日時=0"))) << iniText().toStdString();
}

TEST_F(Form1Test, NameAndTimeChosenBeforeIsCheckedAtStart) {
    writeIni("[modo]\noutModo=3\n[印刷]\n氏名日時=1\n");
    TForm1 &f = start();
    EXPECT_TRUE(f.pmSimeiNitizi->isChecked());
    EXPECT_TRUE(f.pmClip->isChecked());
}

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
        screen.grabs.clear();
        writeIni("[modo]\noutModo=4\n");
        start();
        press(row.button);
        EXPECT_EQ(int(screen.grabs.size()), row.grabs);
        EXPECT_TRUE(iniText().contains(QStringLiteral("outModo=4"))) << "every press writes the settings";
        EXPECT_TRUE(iniText().contains(QStringLiteral("kaiten=270")));
        EXPECT_TRUE(dialogs.errors.empty());
    }
}

TEST_F(Form1Test, KeyboardStartsNoCapture) {
    TForm1 &f = start();
    f.btnGamPrint->setFocus();
    QTest::keyClick(f.btnGamPrint, Qt::Key_Space);
    QTest::keyClick(f.btnGamPrint, Qt::Key_Return);
    EXPECT_TRUE(screen.grabs.empty());
}

TEST_F(Form1Test, CaptureWithoutTheWindowKeepsWhatTheUserTypedAndChose) {
    writeIni("[氏名セクション]\n氏名文字=stored\n[modo]\noutModo=1\n");
    TForm1 &f = start();
    f.Edit1->setText(QStringLiteral("1年2組3番 山田花子"));
    f.pmClip->trigger();
    press(Qt::RightButton);
    EXPECT_EQ(f.Edit1->text(), QStringLiteral("1年2組3番 山田花子"));
    EXPECT_EQ(int(f.outModo()), 3);
    EXPECT_FALSE(clipboard.held.isNull()) << "the output chosen in the menu is used";
    EXPECT_TRUE(iniText().contains(QStringLiteral("氏名文字=1年2組3番 山田花子")));
}

TEST_F(Form1Test, RawCaptureIsTheMonitorAndTheResultIsTurnedByThePressAngle) {
    writeIni("[rote]\nkaiten=90\n[modo]\noutModo=0\n");
    TForm1 &f = start();
    press(Qt::LeftButton);
    EXPECT_EQ(f.Image1(), monitorB());
    EXPECT_EQ(f.Image3(), turned(monitorB(), 90));
    EXPECT_EQ(f.Image3().size(), QSize(36, 64));
}

TEST_F(Form1Test, PrintModeWritesTheBackupThenPrints) {
    TForm1 &f = start();
    printer.answer = true;
    press(Qt::LeftButton);
    ASSERT_TRUE(dialogs.errors.empty()) << dialogs.errors.front();
    const QString backup = dir.filePath(QStringLiteral("BACKUP/20261215-090507.jpg"));
    QImage saved(backup);
    ASSERT_FALSE(saved.isNull());
    EXPECT_EQ(saved.size(), QSize(36, 64));
    // The picture is turned while its backup is encoded; the page gets all of it.
    EXPECT_EQ(f.Image3(), turned(monitorB(), 270));
    EXPECT_EQ(printer.dialogs, 1);
    // 270: scaled to the page height (6720 / 64 = 105), left edge in by 600, right edge out by 338.
    ASSERT_EQ(printer.pages.size(), 1u);
    EXPECT_EQ(printer.pages[0].picture, Rect::fromEdges(600, 0, 4118, 6720));
    EXPECT_TRUE(printer.pages[0].caption.isEmpty()) << "no name and time unless asked for";

    // A second capture in the same second keeps the first backup.
    press(Qt::LeftButton);
    EXPECT_TRUE(QFile::exists(backup));
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("BACKUP/20261215-090507-2.jpg"))));
    EXPECT_EQ(int(f.outModo()), 1);
    // The temporary file opened during the wait became the backup.
    EXPECT_EQ(QDir(dir.filePath(QStringLiteral("BACKUP"))).entryList(QDir::Files | QDir::Hidden),
              QStringList({"20261215-090507-2.jpg", "20261215-090507.jpg"}));
}

TEST_F(Form1Test, CancelledPrintDialogStillLeavesTheBackup) {
    start();
    printer.answer = false;
    press(Qt::LeftButton);
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("BACKUP/20261215-090507.jpg"))));
    EXPECT_EQ(printer.dialogs, 1);
    EXPECT_TRUE(printer.pages.empty());
    EXPECT_TRUE(dialogs.errors.empty());
}

TEST_F(Form1Test, FailedPrintJobIsShownAndKeepsTheBackup) {
    TForm1 &f = start();
    printer.answer = true;
    printer.failure = "印刷に失敗しました (PDF)。";
    press(Qt::LeftButton);
    EXPECT_EQ(dialogs.errors, std::vector<std::string>{printer.failure});
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("BACKUP/20261215-090507.jpg"))));
    EXPECT_FALSE(QFile::exists(iniPath())) << "a failed request does not write the settings";
    EXPECT_TRUE(f.isVisible());
}

TEST_F(Form1Test, FailedBackupShowsTheErrorAndPrintsNothing) {
    {
        QFile blocker(dir.filePath(QStringLiteral("BACKUP")));
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    TForm1 &f = start();
    press(Qt::LeftButton);
    const std::string backup =
        nativeUtf8(pathFromUtf8(dir.filePath(QStringLiteral("BACKUP/20261215-090507.jpg")).toStdString()));
    EXPECT_EQ(dialogs.errors, std::vector<std::string>{fileCreationFailure(backup, systemReason(ENOTDIR))});
    EXPECT_EQ(printer.dialogs, 0);
    EXPECT_EQ(f.Image3(), turned(monitorB(), 270)) << "turned in full even though its backup failed";
    EXPECT_FALSE(QFile::exists(iniPath())) << "a failed request does not write the settings";
    EXPECT_TRUE(f.isVisible());
}

TEST_F(Form1Test, FileSaveModeWritesTheChosenFormat) {
    struct Row {
        const char *name;
        const char *file;
        int filter;
        const char *decodeAs;
    };
    const Row rows[] = {{"png by extension", "shot.png", 0, "PNG"},
                        {"extension in capitals", "SHOT2.PNG", 0, "PNG"},
                        {"jpg by extension", "shot.jpg", 1, "JPG"},
                        {"other extension takes the chosen filter", "shot.bmp", 1, "PNG"}};
    writeIni("[modo]\noutModo=2\n");
    TForm1 &f = start();
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const QString path = dir.filePath(QString::fromLatin1(row.file));
        dialogs.saveAnswer = SaveTarget{pathFromUtf8(path.toStdString()), row.filter};
        press(Qt::RightButton);
        EXPECT_TRUE(dialogs.errors.empty());
        dialogs.errors.clear();
        QImage saved(path, row.decodeAs);
        EXPECT_FALSE(saved.isNull());
        if (QByteArray(row.decodeAs) == "PNG")
            EXPECT_EQ(saved.convertToFormat(QImage::Format_BGR888), f.Image3());
        else
            EXPECT_EQ(saved.size(), f.Image3().size());
    }
}

TEST_F(Form1Test, CancelledSaveDialogWritesNothing) {
    writeIni("[modo]\noutModo=2\n");
    start();
    dialogs.saveAnswer.reset();
    press(Qt::LeftButton);
    EXPECT_EQ(dialogs.saveDialogs, 1);
    EXPECT_TRUE(dialogs.errors.empty());
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("Quorvast.ini")});
}

TEST_F(Form1Test, ClipboardModeConfirmsOnceOrShowsTheError) {
    writeIni("[modo]\noutModo=3\n");
    TForm1 &f = start();
    press(Qt::LeftButton);
    EXPECT_EQ(toQImage(clipboard.held), f.Image3());
    EXPECT_EQ(dialogs.informations, std::vector<std::string>{"画像をクリップボードにコピーしました"});

    clipboard.busy = true;
    press(Qt::LeftButton);
    EXPECT_EQ(dialogs.informations.size(), 1u) << "no confirmation without the clipboard";
    EXPECT_EQ(dialogs.errors, std::vector<std::string>{clipboardBusy("CLIPBOARD")});
}

// The next press turns its picture into a spare buffer while the clipboard holds the last one: what was
// copied stays as it was, and each press's result is its own screen.
TEST_F(Form1Test, ClipboardKeepsItsPictureWhileLaterPressesTurnTheirOwn) {
    writeIni("[modo]\noutModo=3\n");
    TForm1 &f = start();
    const auto colour = [](int press) { return QColor(press * 80, 40, 200 - press * 60); };
    std::vector<QImage> held;
    for (int press = 0; press < 3; ++press) {
        const QColor c = colour(press);
        screen.desktop = filledImage(Size{128, 36}, std::uint8_t(c.blue()), std::uint8_t(c.green()),
                                     std::uint8_t(c.red()));
        this->press(Qt::LeftButton);
        ASSERT_TRUE(dialogs.errors.empty());
        EXPECT_EQ(f.Image3(), turned(monitorB(), 270)) << "press " << press;
        held.push_back(toQImage(clipboard.held));
    }
    for (int press = 0; press < 3; ++press)
        EXPECT_EQ(held[std::size_t(press)].pixel(0, 0), colour(press).rgb())
            << "the picture copied by press " << press << " was changed later";
}

TEST_F(Form1Test, ClosingWritesTheSettings) {
    TForm1 &f = start();
    f.Edit1->setText(QStringLiteral("2年1組"));
    f.pmkaiten180->trigger();
    f.pmSyuryo->trigger();
    EXPECT_FALSE(f.isVisible());
    EXPECT_TRUE(iniText().contains(QStringLiteral("氏名文字=2年1組")));
    EXPECT_TRUE(iniText().contains(QStringLiteral("kaiten=180")));
}

TEST_F(Form1Test, ClosingWithAnUnwritableSettingsFileShowsTheErrorAndStillCloses) {
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("Quorvast.ini")));
    TForm1 &f = start();
    EXPECT_TRUE(f.close());
    ASSERT_EQ(dialogs.errors.size(), 1u);
    EXPECT_EQ(dialogs.errors[0],
              QStringLiteral("%1 に書き込めません").arg(QDir::toNativeSeparators(iniPath())).toStdString());
    EXPECT_FALSE(f.isVisible());
}

} // namespace
