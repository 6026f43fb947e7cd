// Faults of the system around the program: each row checks the message, that the strip goes on working and
// that nothing that was there before is lost.
#include "base/Text.h"
#include "capture/HelpText.h"
#include "ports/ImageEncoder.h"
#include "qt/platform/QtImage.h"
#include "qt/platform/x11/XcbScreenSource.h"
#include "qt/program/robustness/PrivateSpooler.h"
#include "qt/support/FolderSnapshot.h"
#include "qt/support/QtFakes.h"
#include "qt/support/TestDesktop.h"
#include "qt/support/WindowOnScreen.h"
#include "qt/ui/CaptureButton.h"
#include "qt/ui/Unit1.h"
#include "settings/Settings.h"
#include "support/SamePicture.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLineEdit>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>

// Readable failures: gtest would print a QString as raw bytes.
void PrintTo(const QString &text, std::ostream *out) {
    *out << text.toStdString();
}

using namespace pravelo;
using namespace pravelo::testing;

namespace {

// The program's own sections stand between foreign ones, so a rewrite that loses the head or the
// tail of the file is noticed. Tests that need another mode replace outModo=3 in a copy.
const QByteArray kSettingsWithForeignLines = "; kept by hand, not ours\n"
                                             "[other]\nkeep=me\n"
                                             "[氏名セクション]\n氏名文字=1年2組3番 山田\n"
                                             "[rote]\nkaiten=90\n"
                                             "[modo]\noutModo=3\n"
                                             "[tail]\nlast=line\n";
// The strip is given this fixed time, so the backup's name is known beforehand: 2026-12-15
// 09:05:07 becomes 20261215-090507.jpg, with zeros filling the one-digit parts.
const LocalTime kClock{2026, 12, 15, 9, 5, 7};
const QString kBackupName = QStringLiteral("20261215-090507.jpg");

// The system's wording depends on the locale, so the expected messages take it from strerror at
// run time instead of spelling it out.
QString reason(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

std::string notWritable(const QString &path) {
    return QStringLiteral("%1 に書き込めません").arg(QDir::toNativeSeparators(path)).toStdString();
}
// The path goes in first and the system's reason last. Both are passed to one arg() call, so a
// percent sign in the path is not taken for a placeholder.
std::string cannotCreate(const QString &path, int error) {
    return QStringLiteral("ファイル %1 を作成できません。%2")
        .arg(QDir::toNativeSeparators(path), reason(error))
        .toStdString();
}

std::filesystem::path fsPath(const QString &path) {
    return pathFromUtf8(path.toStdString());
}

// A file that cannot be opened gives empty bytes, the same as an empty file.
QByteArray readAll(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
// Replaces the whole content. A failed assertion leaves this helper only; the calling test runs on
// with the failure recorded.
void writeAll(const QString &path, const QByteArray &bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
}

QScreen *screenNamed(const QString &name) {
    for (QScreen *screen : QGuiApplication::screens())
        if (screen->name() == name)
            return screen;
    return nullptr;
}

// Lists the recorded texts one to a line for a failure message, or says none, so that an
// unexpected dialog can be read in the test log.
std::string messages(const std::vector<std::string> &texts) {
    std::string out;
    for (const std::string &text : texts)
        out += "\n  " + text;
    return out.empty() ? " none" : out;
}

// The strip in this process with the real screen copy and files; dialogs answered and recorded.
class Faults : public ::testing::Test {
protected:
    // The strip's folder is a subfolder of the temporary one. Saved pictures and the PDF page go
    // beside it, so they do not show up in snapshots of the strip's own folder.
    void SetUp() override {
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"))
            << "needs the test X server (DISPLAY)";
        source = XcbScreenSource::fromApplication();
        ASSERT_TRUE(source);
        screen = std::make_unique<CountingScreenSource>(*source);
        ASSERT_TRUE(dir.isValid());
        folder = dir.filePath(QStringLiteral("app/"));
        ASSERT_TRUE(QDir().mkpath(folder));
    }
    // The strip must go while all its services still exist. Members of a derived fixture, such as
    // the spooler of PrintFaults, are destroyed before the members here, so leaving this to the
    // destructor would be too late for them.
    void TearDown() override { form.reset(); }

    QString iniPath() const { return folder + QStringLiteral("Quorvast.ini"); }
    QString backupPath() const { return folder + QStringLiteral("BACKUP/") + kBackupName; }

    // Settings with foreign lines (clipboard mode) and one earlier backup.
    void writeUsualFolder() {
        // This earlier backup is dated the day before kClock, so its name cannot clash with the
        // one a press writes.
        writeAll(iniPath(), kSettingsWithForeignLines);
        ASSERT_TRUE(QDir(folder).mkpath(QStringLiteral("BACKUP")));
        QImage earlier(64, 48, QImage::Format_RGB888);
        earlier.fill(Qt::darkCyan);
        ASSERT_TRUE(earlier.save(folder + QStringLiteral("BACKUP/20261214-170000.jpg")));
    }

    // The strip on the real screen and files, the clock fixed, no settle wait.
    void makeForm() {
        // The strip's ports get the counting wrapper and the form gets the bare source, so the
        // counter sees just the copies made through the ports.
        form = std::make_unique<TForm1>(
            Form1Services{StripServices{Ports{*screen, dialogs, clipboard, printer, *encoder},
                                        pathFromUtf8(iniPath().toStdString()),
                                        pathFromUtf8((folder + QStringLiteral("BACKUP")).toStdString()),
                                        std::chrono::milliseconds(0)},
                          *source, nullptr, [] { return kClock; }});
    }

    // Shows the strip and moves it onto monitor B, if the server has one, 400 by 300 pixels in
    // from its corner. The settings file must be written before this call, as the form is built
    // here.
    void start() {
        makeForm();
        form->show();
        QScreen *b = screenNamed(QStringLiteral("B"));
        if (b)
            form->move(b->geometry().topLeft() + QPoint(400, 300));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        // The press copies the strip's monitor: wait until the window manager has put it there.
        if (b) {
            ASSERT_TRUE(
                QTest::qWaitFor([&] { return kTestMonitorB.contains(placedFrame(*source, *form)); }, 10000))
                << "the strip did not reach monitor B";
        }
    }

    // Notes the number of copies before the press, because expectStillRunning() compares with it.
    // That check therefore speaks of the latest press alone and belongs right after it.
    void press(Qt::MouseButton button = Qt::LeftButton) {
        copiesBefore = screen->copies;
        QTest::mousePress(form->btnGamPrint, button);
    }

    // The window is there and the last press still captured.
    void expectStillRunning() {
        EXPECT_TRUE(form->isVisible());
        // Exactly one copy more: a press that stopped before the capture and one that captured
        // twice both fail.
        EXPECT_EQ(screen->copies, copiesBefore + 1) << "the press copied a monitor";
        // The raw picture is the monitor before turning, so the size is 1920 by 1080 at any angle.
        EXPECT_EQ(form->strip().raw().size(), (Size{1920, 1080})) << "the press captured a monitor";
    }

    // Checks the values as the program reads them back and, separately, that the foreign lines are
    // still in the raw text. Where they stand in the file is not checked.
    void expectSettingsKept(const StoredSettings &expected) {
        const QByteArray text = readAll(iniPath());
        EXPECT_EQ(readSettings(fsPath(iniPath())), expected);
        for (const char *line : {"; kept by hand, not ours", "[other]", "keep=me", "[tail]", "last=line"})
            EXPECT_TRUE(text.contains(line)) << "lost the foreign line " << line << " in:\n"
                                             << text.toStdString();
    }

    // Declared before the wrapper that is built on it, so it is destroyed after it.
    std::unique_ptr<XcbScreenSource> source;
    std::unique_ptr<CountingScreenSource> screen; // the source the strip copies with
    int copiesBefore = 0;
    QTemporaryDir dir;
    QString folder;
    FakeDialogs dialogs;
    FakeClipboard clipboard;
    QtFakePrinter printer;
    const std::unique_ptr<ImageEncoder> encoder = makeSystemImageEncoder();
    // Declared last, so that even without TearDown it would go before the other members of this
    // class.
    std::unique_ptr<TForm1> form;
};

// --- settings file -------------------------------------------------------------------------------------

// How the atomic writer fails (read-only folder, cut-off write, full disk) is its own table; these rows are
// what the strip makes of a settings file it cannot write.
struct SettingsFault {
    // Also the suffix of the test's name, where gtest accepts letters, digits and underscores but
    // no spaces.
    const char *name;
    std::function<void(const QString &ini)> make; // on the usual folder
    std::function<void(const QString &ini)> undo;
    // The test types this name line and chooses mode 3 from the menu. The angle is the one read at
    // the start, so it has to fit what the fault left readable: 90 from the file, 270 by default.
    StoredSettings afterUndo; // what the next press writes once the fault is gone
    // False where making the fault removes the original file, so there are no foreign lines left
    // to keep.
    bool keepsForeignLines;
};

void PrintTo(const SettingsFault &fault, std::ostream *out) {
    *out << fault.name;
}

// Faults is already a gtest fixture, so the parameter comes in through the interface class and not
// through TestWithParam, which would bring a second Test base.
class SettingsFaults : public Faults, public ::testing::WithParamInterface<SettingsFault> {};

// The fault is in place before the strip starts. Two presses must each report it and leave the
// folder as it was; then the fault is taken away and a third press, without a restart, must write
// the settings.
TEST_P(SettingsFaults, EveryPressTellsAndTheFileStaysUntilItCanBeWritten) {
    const SettingsFault &fault = GetParam();
    writeUsualFolder();
    fault.make(iniPath());
    ASSERT_NO_FATAL_FAILURE(start());
    // The row with the folder starts in the default mode 1, so both rows are put into clipboard
    // mode. The output then needs no file, and the settings are the one thing that can fail.
    form->pmClip->trigger();
    // Taken after the fault and the start, so that a difference can come from the presses alone.
    const FolderSnapshot before = snapshotFolder(folder);

    press();
    EXPECT_EQ(dialogs.errors, std::vector<std::string>{notWritable(iniPath())}) << messages(dialogs.errors);
    EXPECT_FALSE(clipboard.held.isNull()) << "the output runs before the write";
    expectStillRunning();
    press(Qt::RightButton);
    EXPECT_EQ(dialogs.errors.size(), 2u) << "every press tells again" << messages(dialogs.errors);
    expectStillRunning();
    EXPECT_EQ(describeDifference(before, snapshotFolder(folder)), QString())
        << "no temporary file left behind";

    fault.undo(iniPath());
    // A new name makes the settings differ from those in the file, so the check below cannot pass
    // on old content.
    form->Edit1->setText(QString::fromStdString(fault.afterUndo.nameLine));
    press();
    // The list was not cleared, so a count still at two means that the third press reported
    // nothing.
    EXPECT_EQ(dialogs.errors.size(), 2u) << messages(dialogs.errors);
    if (fault.keepsForeignLines)
        expectSettingsKept(fault.afterUndo);
    else
        EXPECT_EQ(readSettings(fsPath(iniPath())), fault.afterUndo);
}

INSTANTIATE_TEST_SUITE_P(
    EachFault, SettingsFaults,
    ::testing::Values(
        // The program refuses a file without write bits, for root too.
        SettingsFault{
            "file_read_only",
            [](const QString &ini) { QFile::setPermissions(ini, QFile::ReadOwner | QFile::ReadGroup); },
            [](const QString &ini) {
                QFile::setPermissions(ini, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
            },
            {"4年5組6番 佐藤", 90, 3},
            true},
        SettingsFault{"file_replaced_by_a_folder",
                      [](const QString &ini) {
                          QFile::remove(ini);
                          // Makes the folder under the settings file's name and one inside it in a
                          // single call. As it is not empty, a plain rmdir could not clear it out
                          // of the way.
                          QDir().mkpath(ini + QStringLiteral("/inside"));
                          writeAll(ini + QStringLiteral("/inside/note.txt"), "someone's file");
                      },
                      [](const QString &ini) { QDir(ini).removeRecursively(); },
                      // A folder reads as no file: the defaults, then the mode chosen from the menu.
                      {"4年5組6番 佐藤", 270, 3},
                      false}),
    [](const ::testing::TestParamInfo<SettingsFault> &info) { return std::string(info.param.name); });

// --- backups and saved pictures ------------------------------------------------------------------------

TEST_F(Faults, BackupNameTakenByAFile) {
    // Mode 1 prints, and a print writes its backup first. The replacement works on a copy, so the
    // constant stays as it is for other tests.
    writeAll(iniPath(), QByteArray(kSettingsWithForeignLines).replace("outModo=3", "outModo=1"));
    // With a plain file in the middle of the path, opening BACKUP/20261215-090507.jpg fails with
    // ENOTDIR, which is the reason expected in the message.
    writeAll(folder + QStringLiteral("BACKUP"), "a file where the backup folder should be");
    // The dialog would be accepted if it came up, so a count of zero below shows that it was never
    // opened.
    printer.answer = true;
    printer.printToPdf = dir.filePath(QStringLiteral("page.pdf"));
    start();
    const FolderSnapshot before = snapshotFolder(folder);

    press();
    EXPECT_EQ(dialogs.errors, std::vector<std::string>{cannotCreate(backupPath(), ENOTDIR)})
        << messages(dialogs.errors);
    EXPECT_EQ(printer.dialogs, 0) << "a failed backup means no print";
    expectStillRunning();
    EXPECT_EQ(describeDifference(before, snapshotFolder(folder)), QString())
        << "the settings are not written either";

    // Only the obstacle is removed. The same strip has to make the backup folder itself on the
    // next press.
    ASSERT_TRUE(QFile::remove(folder + QStringLiteral("BACKUP")));
    press();
    EXPECT_EQ(dialogs.errors.size(), 1u) << messages(dialogs.errors);
    EXPECT_FALSE(QImage(backupPath()).isNull());
    EXPECT_TRUE(readAll(printer.printToPdf).startsWith("%PDF"));
    // Name and angle are those read from the file at the start, and mode 1 is the replaced value.
    expectSettingsKept({"1年2組3番 山田", 90, 1});
}

TEST_F(Faults, SavedPictureThatCannotBeWritten) {
    writeAll(iniPath(), QByteArray(kSettingsWithForeignLines).replace("outModo=3", "outModo=2"));
    const QString pictures = dir.filePath(QStringLiteral("pictures"));
    // A folder named like a picture, so that saving under that name fails with EISDIR.
    ASSERT_TRUE(QDir().mkpath(pictures + QStringLiteral("/taken.png")));
    QImage earlier(64, 48, QImage::Format_RGB888);
    earlier.fill(Qt::darkRed);
    ASSERT_TRUE(earlier.save(pictures + QStringLiteral("/earlier.png")));
    start();
    const FolderSnapshot beforePictures = snapshotFolder(pictures);
    const FolderSnapshot beforeFolder = snapshotFolder(folder);

    // Each row pairs a target with the file type chosen in the dialog, 0 for the jpg name and 1
    // for the png name, and with the errno whose text the message must carry.
    const struct {
        const char *row;
        QString name;
        int filter;
        int error;
    } targets[] = {{"folder missing", pictures + QStringLiteral("/missing/new.jpg"), 0, ENOENT},
                   {"name taken by a folder", pictures + QStringLiteral("/taken.png"), 1, EISDIR}};
    for (const auto &target : targets) {
        SCOPED_TRACE(target.row);
        // Cleared in each round, so the comparison below can ask for exactly one message.
        dialogs.errors.clear();
        dialogs.saveAnswer = SaveTarget{fsPath(target.name), target.filter};
        press();
        EXPECT_EQ(dialogs.errors, std::vector<std::string>{cannotCreate(target.name, target.error)})
            << messages(dialogs.errors);
        expectStillRunning();
        EXPECT_EQ(describeDifference(beforePictures, snapshotFolder(pictures)), QString());
        EXPECT_EQ(describeDifference(beforeFolder, snapshotFolder(folder)), QString())
            << "a failed press writes no settings";
    }

    // The same strip, after two failed saves, must still save to a place that can be written.
    dialogs.errors.clear();
    dialogs.saveAnswer = SaveTarget{fsPath(pictures + QStringLiteral("/new.jpg")), 0};
    press();
    EXPECT_TRUE(dialogs.errors.empty()) << messages(dialogs.errors);
    EXPECT_EQ(QImage(pictures + QStringLiteral("/new.jpg")).size(), QSize(1080, 1920)) << "turned by 90";
    // The folder now also holds new.jpg, so just the earlier picture is compared with its state
    // before the failures.
    EXPECT_EQ(snapshotFolder(pictures)[QStringLiteral("earlier.png")],
              beforePictures.at(QStringLiteral("earlier.png")));
}

// --- printing --------------------------------------------------------------------------------------------

class PrintFaults : public Faults {
protected:
    // The base comes first because iniPath() needs the folder made there. The process is pointed
    // at the private spooler before any form exists.
    void SetUp() override {
        Faults::SetUp();
        spooler.useInThisProcess();
        writeAll(iniPath(), QByteArray(kSettingsWithForeignLines).replace("outModo=3", "outModo=1"));
    }
    // The print dialog chooses the private queue; `whileOpen` runs while it is open.
    void startWithSpoolerQueue() {
        // Unlike start(), this leaves the strip where the window manager puts it. Both monitors
        // measure 1920 by 1080, so the size check in expectStillRunning() holds on either.
        printer.answer = true;
        printer.setUp = [this](QPrinter &real) {
            real.setPrinterName(QStringLiteral("PDF"));
            // Looked up when the dialog opens, not when the hook is installed, so a test may set
            // or clear it after the start. Calling an empty std::function would throw, hence the
            // test before the call.
            if (whileOpen)
                whileOpen();
        };
        makeForm();
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    }
    // The test for an empty list comes first, as back() must not be called without an element.
    bool spooledAPage() const {
        const QByteArrayList jobs = spooler.jobDocuments();
        return !jobs.isEmpty() && jobs.back().startsWith("%PDF");
    }

    PrivateSpooler spooler;
    std::function<void()> whileOpen;
};

TEST_F(PrintFaults, NoPrinterAndNoSpooler) {
    // The private spooler was never started: its socket does not exist, so there is no printer at all.
    printer.answer = true;
    // Sends the job through a real print attempt, so that the error comes from the missing spooler
    // and is not made up by the fake.
    printer.printForReal = true;
    start();
    const FolderSnapshot before = snapshotFolder(folder);
    press();
    EXPECT_FALSE(QImage(backupPath()).isNull()) << "the backup comes before the print";
    EXPECT_EQ(printer.dialogs, 1);
    ASSERT_EQ(dialogs.errors.size(), 1u)
        << "a print that cannot happen must say so:" << messages(dialogs.errors);
    EXPECT_TRUE(dialogs.errors[0].starts_with("印刷を開始できません")) << messages(dialogs.errors);
    // The cause stands in parentheses in the message; an empty pair would mean that none was
    // found.
    EXPECT_EQ(dialogs.errors[0].find("()"), std::string::npos)
        << "names the cause" << messages(dialogs.errors);
    expectStillRunning();
    press();
    EXPECT_EQ(printer.dialogs, 2);
    EXPECT_EQ(dialogs.errors.size(), 2u) << messages(dialogs.errors);
    expectStillRunning();
    const FolderSnapshot after = snapshotFolder(folder);
    // The backup is new in the folder, so the settings file is compared by itself: a failed print
    // must not change it.
    EXPECT_EQ(after.at(QStringLiteral("Quorvast.ini")), before.at(QStringLiteral("Quorvast.ini")));
}

TEST_F(PrintFaults, SpoolerStopsDuringTheJob) {
    const QString why = spooler.start();
    // start() returns the reason for a failure and an empty text on success. A machine where the
    // spooler cannot run skips the test instead of failing it.
    if (!why.isEmpty())
        GTEST_SKIP() << "private print spooler: " << why.toStdString();
    startWithSpoolerQueue();
    // Runs after the queue has been chosen in the dialog and before the job is sent, so the
    // printer is there at first and gone when it is needed.
    whileOpen = [this] { spooler.stop(); };

    press();
    ASSERT_EQ(dialogs.errors.size(), 1u) << messages(dialogs.errors);
    EXPECT_TRUE(dialogs.errors[0].starts_with("印刷に失敗しました (PDF)。")) << messages(dialogs.errors);
    EXPECT_FALSE(QImage(backupPath()).isNull()) << "the backup comes before the print";
    expectStillRunning();

    // Without this the next press would stop the restarted spooler again.
    whileOpen = nullptr;
    ASSERT_EQ(spooler.start(), QString());
    dialogs.errors.clear();
    press();
    EXPECT_TRUE(dialogs.errors.empty()) << messages(dialogs.errors);
    EXPECT_TRUE(spooledAPage()) << "the next job reaches the spooler once it is back";
    expectSettingsKept({"1年2組3番 山田", 90, 1});
}

// --- monitors --------------------------------------------------------------------------------------------

TEST_F(Faults, MonitorRemovedWhileRunning) {
    writeAll(iniPath(), "[modo]\noutModo=0\n[rote]\nkaiten=0\n");
    ASSERT_NE(screenNamed(QStringLiteral("B")), nullptr) << "the test server has monitors A and B";
    start();
    // Monitor B begins at x = 1920, right of A, so a left edge from there on means that the strip
    // is on B.
    ASSERT_GE(placedFrame(*source, *form).left(), 1920) << "the strip sits on monitor B";
    // The destructor puts monitor B back even when an assertion leaves the test early, so later
    // tests find both monitors. The geometry reads as pixels/millimetres for width and height,
    // then the position: 1920 by 1080 pixels at 1920,200.
    struct Restore {
        ~Restore() {
            QProcess::execute(QStringLiteral("xrandr"),
                              {QStringLiteral("--setmonitor"), QStringLiteral("B"),
                               QStringLiteral("1920/508x1080/286+1920+200"), QStringLiteral("none")});
        }
    } restore;
    ASSERT_EQ(
        QProcess::execute(QStringLiteral("xrandr"), {QStringLiteral("--delmonitor"), QStringLiteral("B")}),
        0);
    // xrandr returns before this process has handled the change; qWaitFor lets events run until
    // the list is down to one monitor.
    ASSERT_TRUE(QTest::qWaitFor([&] { return source->monitors().size() == 1u; }, 10000))
        << "monitor B is still listed";
    // The strip comes back onto A by itself; the press and the reference copy below must both see it there.
    ASSERT_TRUE(QTest::qWaitFor([&] { return placedFrame(*source, *form).right() < 1920; }, 10000))
        << "the strip stayed on the monitor that is gone";

    press();
    EXPECT_TRUE(dialogs.errors.empty()) << messages(dialogs.errors);
    expectStillRunning();
    // Monitor A is the only one left, and the nearest to the strip.
    Image a;
    // Copied through the bare source, so this reference does not add to the strip's counter.
    source->grab(Monitor{"A", Rect{0, 0, 1920, 1080}}, a);
    EXPECT_TRUE(samePixels(form->strip().raw(), a));
}

// --- settings files that are not text ------------------------------------------------------------------

QByteArray utf16le(const QString &text) {
    // A byte order mark, then the string's 16-bit units as they lie in memory, two bytes for each;
    // this gives little-endian text on a little-endian machine. For example, [x] takes 2 + 6 = 8
    // bytes.
    return QByteArray("\xFF\xFE", 2) +
           QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
}

struct Damage {
    const char *row;
    QByteArray bytes;
    StoredSettings read;          // what the start must show
    std::vector<QByteArray> kept; // what a press must leave in the file
};

// The rows serve two tests: the strip inside this process and the real program.
std::vector<Damage> damages() {
    QByteArray garbage(64 * 1024, '\0');
    // A fixed seed gives the same garbage in each run, so a failure can be repeated. The
    // arithmetic wraps at 32 bits and the top byte is taken, as the low bits of such a generator
    // repeat quickly. The first step gives 3554416254, whose top byte is 211.
    quint32 seed = 12345;
    for (char &c : garbage) {
        seed = seed * 1103515245u + 12345u;
        c = char(seed >> 24);
    }
    const std::string name(kDefaultNameLine);
    return {
        {"binary garbage", garbage, {name, 270, 1}, {}},
        {"one 10 MB line", QByteArray(10 * 1024 * 1024, 'x'), {name, 270, 1}, {QByteArray(1024 * 1024, 'x')}},
        {"invalid UTF-8 around readable keys",
         "[rote]\nkaiten=90\n\xC3\x28\xFF\xFE bad\n[modo]\noutModo=3\n",
         {name, 90, 3},
         {"[rote]", "[modo]"}},
        {"odd-length UTF-16",
         utf16le(QStringLiteral("[rote]\r\nkaiten=180\r\n[x]\r\ny=z\r\n")) + 'Q',
         {name, 180, 1},
         {}},
        {"NUL bytes",
         QByteArray("[modo]\noutModo=3\n\0\0\0\n[rote]\nkaiten=90\n[x]\ny=z\n", 43),
         {name, 90, 3},
         {"[x]"}},
    };
}

TEST_F(Faults, DamagedSettingsFiles) {
    for (const Damage &damage : damages()) {
        SCOPED_TRACE(damage.row);
        writeAll(iniPath(), damage.bytes);
        // The rows share one fixture, so messages of an earlier row must not be counted here.
        dialogs.errors.clear();
        start();
        // Damage is passed over silently: what can be read is used, and the defaults stand for the
        // rest.
        EXPECT_TRUE(dialogs.errors.empty()) << messages(dialogs.errors);
        EXPECT_EQ(form->Edit1->text().toStdString(), damage.read.nameLine);
        EXPECT_EQ(form->kaitenKakdo(), damage.read.angle);
        EXPECT_EQ(int(form->outModo()), damage.read.mode);

        form->Edit1->setText(QStringLiteral("7年8組9番 田中"));
        // Clipboard mode needs neither a dialog nor a picture file, so the settings are what the
        // press writes. It is also why mode 3 is expected in each row while the angle stays as
        // read: the row with 180 must give 180 and 3.
        form->pmClip->trigger();
        press();
        EXPECT_TRUE(dialogs.errors.empty()) << messages(dialogs.errors);
        expectStillRunning();
        EXPECT_EQ(readSettings(fsPath(iniPath())), (StoredSettings{"7年8組9番 田中", damage.read.angle, 3}));
        const QByteArray after = readAll(iniPath());
        for (const QByteArray &piece : damage.kept) {
            // The pieces are compared as text, so a file that begins with the UTF-16 mark is
            // decoded without its two mark bytes. The division drops an odd last byte: 91 bytes
            // give 44 units.
            const QString decoded =
                readAll(iniPath()).startsWith("\xFF\xFE")
                    ? QString::fromUtf16(reinterpret_cast<const char16_t *>(after.constData() + 2),
                                         (after.size() - 2) / 2)
                    : QString::fromUtf8(after);
            // A piece can be a megabyte long, so the message shows its first 40 bytes.
            EXPECT_TRUE(decoded.contains(QString::fromUtf8(piece)))
                << "lost " << piece.left(40).toStdString();
        }
        // Ends this row's strip before the next row overwrites the settings file.
        form.reset();
    }
}

// The real program on the same files: it starts and shows its window.
TEST(ProgramStart, DamagedSettingsFiles) {
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb")) << "needs the test X server (DISPLAY)";
    const QString program = QStringLiteral(PRAVELO_BINARY_DIR "/qt/app/Pravelo");
    ASSERT_TRUE(QFile::exists(program)) << program.toStdString();
    for (const Damage &damage : damages()) {
        SCOPED_TRACE(damage.row);
        // A fatal failure ends its own row only.
        [&] {
            QTemporaryDir dir;
            // The settings file lives beside the program.
            const QString copy = dir.filePath(QStringLiteral("Pravelo"));
            // QFile::copy takes the permissions along, so the copy can be run. A fresh folder for
            // each row keeps the settings of one row from the next.
            ASSERT_TRUE(QFile::copy(program, copy));
            writeAll(dir.filePath(QStringLiteral("Quorvast.ini")), damage.bytes);
            QProcess pravelo;
            pravelo.setProcessChannelMode(QProcess::ForwardedChannels);
            pravelo.start(copy, {});
            ASSERT_TRUE(pravelo.waitForStarted(10000));
            QProcess search;
            search.start(QStringLiteral("xdotool"),
                         {QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--pid"),
                          QString::number(pravelo.processId()), QStringLiteral("--name"),
                          QStringLiteral("^%1$").arg(
                              QString::fromUtf8(kVersionLine.data(), qsizetype(kVersionLine.size())))});
            // With --sync xdotool waits until a window turns up, so the 20 seconds here set the
            // limit. The exit code is looked at only if the tool has ended.
            const bool found = search.waitForFinished(20000) && search.exitCode() == 0;
            EXPECT_TRUE(found) << "no window 'Pravelo V2.0' within 20 s";
            EXPECT_EQ(pravelo.state(), QProcess::Running) << "the program ended at start";
            // After a timeout the search is still waiting and has to be stopped; if it has ended
            // already, this does nothing.
            search.kill();
            search.waitForFinished();
            // The program would go on running and hold the user's single strip, so the next row's
            // start would only bring this one forward. Waiting for its end also comes before the
            // temporary folder is removed.
            pravelo.kill();
            pravelo.waitForFinished(10000);
        }();
    }
}

} // namespace
