// The hand-in folder with the real program under the test X server: the program runs as the tests' ordinary
// user (root would write into a read-only folder), in a folder of its own so that "未提出" lands beside it;
// the share is a folder, a tmpfs taken away, a full tmpfs. Results read from the files and the
// message boxes shown.
#include "capture/HelpText.h"
#include "output/HandInBox.h"
#include "output/HandInName.h"
#include "qt/support/OrdinaryUser.h"
#include "qt/support/ProgramDriver.h"
#include "qt/support/SamePicture.h"
#include "qt/support/TestDesktop.h"
#include "settings/Settings.h"
#include "support/MountGuard.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QRegularExpression>
#include <QTransform>
#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <pwd.h>
#include <unistd.h>

using namespace pravelo;
using namespace pravelo::testing;

namespace {

const QRegularExpression kMainWindow(QStringLiteral("^Pravelo V2\\.0$"));
const QRegularExpression kMessageBox(QStringLiteral("^Pravelo$"));
const QRegularExpression kSaveDialog(QStringLiteral("^Save As$"));
const QRegularExpression kFolderChooser(QStringLiteral("^提出先フォルダ$"));
const QRegularExpression kAnyWindow(QStringLiteral(".*"));
const QPoint kCaptureButton(36, 14);
const QPoint kNameLine(250, 18);
const QPoint kStripBackground(497, 20);
const QPoint kStripOnB = kTestMonitorB.topLeft() + QPoint(700, 500);
const QString kFilled = QStringLiteral("(3)年(2)組(5)番 氏名(山田)");
const QRegularExpression kFilledName(QStringLiteral("^3年2組5番_山田_\\d{8}-\\d{6}(-\\d+)?\\.png$"));

QImage turned(const QImage &image, int angle) {
    return image.transformed(QTransform().rotate(angle)).convertToFormat(QImage::Format_RGB888);
}

QByteArray handInSettings(const QString &folder, const QString &nameLine = {}) {
    QByteArray ini;
    if (!nameLine.isEmpty())
        ini += "[氏名セクション]\n氏名文字=" + nameLine.toUtf8() + "\n";
    return ini + "[modo]\noutModo=2\n[提出]\nフォルダ=" + folder.toUtf8() + "\n";
}

// The pictures in a folder (dot names are temporary files and notes).
QStringList picturesIn(const QString &folder) {
    return QDir(folder).entryList(QDir::Files, QDir::Name);
}

class HandInEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb")) << "needs the test X server";
        ASSERT_TRUE(testDesktopProblem().isEmpty()) << testDesktopProblem().toStdString();
        if (geteuid() != 0)
            GTEST_SKIP() << "needs root: mounts and an ordinary user";
        const QByteArray user =
            qEnvironmentVariable("TEST_USER", QStringLiteral("pravelo-test")).toLocal8Bit();
        const passwd *account = getpwnam(user.constData());
        ASSERT_NE(account, nullptr) << "no user " << user.constData()
                                    << " (scripts/common.sh ensure_test_user)";
        m_user = QString::fromLocal8Bit(user);
        ASSERT_TRUE(m_dir.isValid());
        for (const char *sub : {"app", "home/run", "share", "mnt"})
            ASSERT_TRUE(QDir(m_dir.path()).mkpath(QLatin1String(sub)));
        ASSERT_TRUE(QFile::copy(QStringLiteral(PRAVELO_EXECUTABLE), app(QStringLiteral("Pravelo"))));
        ASSERT_TRUE(giveToOrdinaryUser(m_dir.path()));
        ASSERT_TRUE(QFile::setPermissions(home() + QStringLiteral("/run"),
                                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }

    void TearDown() override {
        if (m_driver && HasFailure())
            std::cerr << "program output:\n" << m_driver->output().toStdString() << std::endl;
        m_driver.reset();
    }

    QString app(const QString &name = {}) const { return m_dir.filePath(QStringLiteral("app/") + name); }
    QString home() const { return m_dir.filePath(QStringLiteral("home")); }
    QString share() const { return m_dir.filePath(QStringLiteral("share")); }
    QString mnt() const { return m_dir.filePath(QStringLiteral("mnt")); }
    QString outbox() const { return app(QStringLiteral("未提出")); }

    void writeSettings(const QByteArray &ini) {
        QFile file(app(QStringLiteral("Quorvast.ini")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(ini), ini.size());
        file.close();
        ASSERT_TRUE(giveToOrdinaryUser(app()));
    }

    // The program as the ordinary user, on monitor B.
    void start() {
        m_driver.reset();
        QProcessEnvironment environment;
        for (const char *name : {"DISPLAY", "PATH"})
            if (qEnvironmentVariableIsSet(name))
                environment.insert(QString::fromLatin1(name), qEnvironmentVariable(name));
        environment.insert(QStringLiteral("HOME"), home());
        environment.insert(QStringLiteral("USER"), m_user);
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home() + QStringLiteral("/run"));
        environment.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        m_driver = std::make_unique<ProgramDriver>(
            app(QStringLiteral("Pravelo")),
            ProgramDriver::Installed{{QStringLiteral("setpriv"), QStringLiteral("--reuid=") + m_user,
                                      QStringLiteral("--regid=") + m_user, QStringLiteral("--init-groups")},
                                     environment});
        ASSERT_TRUE(m_driver->start(kMainWindow)) << "the main window did not show";
        ASSERT_TRUE(m_driver->moveMainWindow(kStripOnB));
    }

    void closeProgram() {
        // A key sent while a busy machine is still opening the menu is lost with it: the menu is opened
        // again.
        for (int attempt = 0; attempt < 3 && m_driver->isRunning(); ++attempt) {
            m_driver->pressInClient(kStripBackground, 3);
            const QString menu = m_driver->waitForWindow(kAnyWindow, 10000, {m_driver->mainWindow()});
            ASSERT_FALSE(menu.isEmpty()) << "no context menu";
            m_driver->key(QStringLiteral("x")); // Praveloを閉じる(&X)
            if (m_driver->waitForExit(5000))
                break;
            m_driver->key(QStringLiteral("Escape"));
            m_driver->waitForWindowGone(menu, 2000);
        }
        ASSERT_TRUE(m_driver->waitForExit(5000)) << "still running after the close item";
    }

    // A press with the strip hidden, so that the picture is the monitor alone; the box it ends with. Its text
    // is the core's (tests/core/capture); a Qt box on X gives no way to read it from outside short of the
    // accessibility bus.
    QString pressForBox() {
        m_driver->pressInClient(kCaptureButton, 3);
        return m_driver->waitForWindow(kMessageBox, 15000);
    }

    void dismiss(const QString &box) {
        m_driver->key(QStringLiteral("Return"));
        ASSERT_TRUE(m_driver->waitForWindowGone(box, 5000)) << "the box stayed";
    }

    ::testing::AssertionResult isTheMonitor(const QString &file) {
        QImageReader reader(file);
        if (reader.format() != QByteArray("png"))
            return ::testing::AssertionFailure() << file.toStdString() << " is not a PNG";
        return samePicture(reader.read(), turned(testDesktop().copy(kTestMonitorB), 270), "handed-in");
    }

    QString m_user;
    QTemporaryDir m_dir;
    std::unique_ptr<ProgramDriver> m_driver;
};

TEST_F(HandInEndToEnd, APressHandsTheTurnedMonitorInUnderTheNameLineWithNoDialog) {
    ASSERT_NO_FATAL_FAILURE(writeSettings(handInSettings(share())));
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(m_driver->typeIntoLine(kNameLine, kFilled));
    const QString box = pressForBox();
    ASSERT_FALSE(box.isEmpty()) << "no confirmation";
    const QStringList pictures = picturesIn(share());
    ASSERT_EQ(pictures.size(), 1) << pictures.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(kFilledName.match(pictures[0]).hasMatch()) << pictures[0].toStdString();
    EXPECT_TRUE(isTheMonitor(share() + QLatin1Char('/') + pictures[0]));
    EXPECT_TRUE(m_driver->showsNo(kSaveDialog)) << "a save dialog opened";
    EXPECT_EQ(QDir(share()).entryList(QDir::Files | QDir::Hidden).size(), 1) << "a temporary file was left";
    ASSERT_NO_FATAL_FAILURE(dismiss(box));
    EXPECT_TRUE(picturesIn(outbox()).isEmpty());
}

// The share away three ways: the picture waits in "未提出" under its name, the message says so, and the
// next press or the next start hands it in.
TEST_F(HandInEndToEnd, AShareAwayKeepsThePictureInTheOutboxUntilThePressOrStartAfterItIsBack) {
    enum class Away { TmpfsGone, ReadOnly, FullTmpfs };
    struct Row {
        const char *name;
        Away away;
        bool backAtStart; // else at the next press
    };
    const auto tmpfs = [this](int kilobytes) {
        MountGuard disk = MountGuard::smallDisk(localPath(mnt()), kilobytes);
        if (disk.isMounted()) {
            QDir(mnt()).mkpath(QStringLiteral("3-2"));
            giveToOrdinaryUser(mnt());
        }
        return disk;
    };
    const QString onDisk = mnt() + QStringLiteral("/3-2");
    const Row rows[] = {
        {"a tmpfs taken away", Away::TmpfsGone, false},
        {"a read-only folder", Away::ReadOnly, true},
        {"a full tmpfs", Away::FullTmpfs, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const bool readOnly = row.away == Away::ReadOnly;
        const QString folder = readOnly ? share() : onDisk;
        std::optional<MountGuard> disk;
        if (!readOnly) {
            disk.emplace(tmpfs(row.away == Away::FullTmpfs ? 16 : 65536));
            ASSERT_TRUE(disk->isMounted()) << disk->failure();
        }
        ASSERT_NO_FATAL_FAILURE(writeSettings(handInSettings(folder, kFilled)));
        ASSERT_NO_FATAL_FAILURE(start());

        if (row.away == Away::TmpfsGone)
            disk->unmount();
        if (readOnly) {
            ASSERT_TRUE(QFile::setPermissions(share(), QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther |
                                                           QFile::ExeOther));
        }
        const QString box = pressForBox();
        ASSERT_FALSE(box.isEmpty()) << "no message";
        const QStringList kept = picturesIn(outbox());
        ASSERT_EQ(kept.size(), 1);
        EXPECT_TRUE(kFilledName.match(kept[0]).hasMatch()) << kept[0].toStdString();
        EXPECT_TRUE(isTheMonitor(outbox() + QLatin1Char('/') + kept[0]));
        ASSERT_NO_FATAL_FAILURE(dismiss(box));
        if (disk && disk->isMounted()) {
            EXPECT_TRUE(picturesIn(folder).isEmpty()) << "a picture on a full share";
        }
        EXPECT_TRUE(m_driver->isRunning());

        // Back.
        if (readOnly) {
            ASSERT_TRUE(
                giveToOrdinaryUser(share()) &&
                QFile::setPermissions(share(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        }
        if (disk) {
            disk.reset();
            disk.emplace(tmpfs(65536));
            ASSERT_TRUE(disk->isMounted()) << disk->failure();
        }
        if (row.backAtStart) {
            ASSERT_NO_FATAL_FAILURE(closeProgram());
            ASSERT_NO_FATAL_FAILURE(start());
            ASSERT_TRUE(waitUntil([&] { return picturesIn(outbox()).isEmpty(); }, 20000))
                << "not handed in after the start";
            EXPECT_EQ(picturesIn(folder), kept);
            EXPECT_TRUE(m_driver->showsNo(kMessageBox))
                << "a message after a start that handed everything in";
        } else {
            const QString again = pressForBox();
            ASSERT_FALSE(again.isEmpty());
            const QStringList handedIn = picturesIn(folder);
            EXPECT_EQ(handedIn.size(), 2) << handedIn.join(QLatin1Char(' ')).toStdString();
            EXPECT_TRUE(handedIn.contains(kept[0])) << "the waiting picture, under its name";
            EXPECT_TRUE(picturesIn(outbox()).isEmpty());
            for (const QString &picture : handedIn)
                EXPECT_TRUE(isTheMonitor(folder + QLatin1Char('/') + picture));
            ASSERT_NO_FATAL_FAILURE(dismiss(again));
        }
        m_driver.reset();
        for (const QString &picture : picturesIn(share()))
            QFile::remove(share() + QLatin1Char('/') + picture);
    }
}

// The longest names the rule writes: a picture an earlier version kept under one and could not hand in goes
// at the start, and a press under such a name line goes all the way into the folder.
TEST_F(HandInEndToEnd, TheLongestNameLineHandsInAndAPictureAnEarlierVersionKeptGoesAtTheStart) {
    QString longLine = QString(200, QChar(0x3042));
    for (int i = 0; i < 50; ++i)
        longLine += QString::fromUtf8("😀");
    longLine += QStringLiteral("_長い名前");
    const QString waiting =
        QString::fromStdString(handInFileName(longLine.toStdString(), "20261218-044444", ".png"));
    ASSERT_TRUE(QDir(app()).mkpath(QStringLiteral("未提出")));
    ASSERT_TRUE(testDesktop().copy(kTestMonitorA).save(outbox() + QLatin1Char('/') + waiting, "PNG"));
    ASSERT_NO_FATAL_FAILURE(writeSettings(handInSettings(share(), longLine)));
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(waitUntil([&] { return picturesIn(outbox()).isEmpty(); }, 20000))
        << "not handed in at the start";
    EXPECT_EQ(picturesIn(share()), QStringList{waiting});

    const QString box = pressForBox();
    ASSERT_FALSE(box.isEmpty()) << "no confirmation";
    const QStringList pictures = picturesIn(share());
    ASSERT_EQ(pictures.size(), 2) << pictures.join(QLatin1Char(' ')).toStdString();
    const QString pressed = pictures[0] == waiting ? pictures[1] : pictures[0];
    EXPECT_TRUE(pressed.startsWith(longLine.left(70))) << pressed.toStdString();
    EXPECT_TRUE(isTheMonitor(share() + QLatin1Char('/') + pressed));
    EXPECT_EQ(QDir(share()).entryList(QDir::Files | QDir::Hidden).size(), 2) << "a temporary file was left";
    // The box's lock file stays, by design.
    EXPECT_EQ(QDir(outbox()).entryList(QDir::Files | QDir::Hidden),
              QStringList{QString::fromLatin1(pravelo::HandInBox::kLockName)})
        << "a note was left";
    ASSERT_NO_FATAL_FAILURE(dismiss(box));
}

// The menu item opens the chooser: the question first, then the folder dialog (Qt's own on a bare X
// server); the folder chosen is stored in the settings at the close.
TEST_F(HandInEndToEnd, TheMenuItemChoosesTheFolderAndTheCloseStoresIt) {
    ASSERT_NO_FATAL_FAILURE(writeSettings("[modo]\noutModo=2\n"));
    ASSERT_NO_FATAL_FAILURE(start());
    m_driver->pressInClient(kStripBackground, 3);
    const QString menu = m_driver->waitForWindow(kAnyWindow, 10000, {m_driver->mainWindow()});
    ASSERT_FALSE(menu.isEmpty()) << "no context menu";
    m_driver->key(QStringLiteral("Up Up Return")); // 提出先フォルダ..., the item before 動作確認...
    const QString question = m_driver->waitForWindow(kMessageBox, 10000);
    ASSERT_FALSE(question.isEmpty()) << "no question";
    m_driver->key(QStringLiteral("Return")); // フォルダを選ぶ, the default
    const QString chooser = m_driver->waitForWindow(kFolderChooser, 10000);
    ASSERT_FALSE(chooser.isEmpty()) << "no folder chooser";
    m_driver->key(QStringLiteral("ctrl+a"));
    m_driver->type(share());
    // The name field's completion may take the first Return.
    for (int i = 0; i < 3 && !m_driver->waitForWindowGone(chooser, 2000); ++i)
        m_driver->key(QStringLiteral("Return"));
    ASSERT_TRUE(m_driver->waitForWindowGone(chooser, 1000)) << "the chooser stayed open";
    ASSERT_NO_FATAL_FAILURE(closeProgram());
    const StoredSettings stored = readSettings(localPath(app(QStringLiteral("Quorvast.ini"))));
    EXPECT_EQ(stored.handInFolder, share().toStdString());
    QFile file(app(QStringLiteral("Quorvast.ini")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains("[提出]\nフォルダ=" + share().toUtf8()))
        << "written as the guide says";
}

// Several real programs pressing into one folder at once, half with the untouched template: a picture each,
// whole, none replaced.
TEST_F(HandInEndToEnd, SeveralProgramsPressingAtOnceEachHandInAWholePicture) {
    constexpr int kPrograms = 4;
    std::vector<std::unique_ptr<ProgramDriver>> programs;
    for (int i = 0; i < kPrograms; ++i) {
        auto program = std::make_unique<ProgramDriver>(QStringLiteral(PRAVELO_EXECUTABLE));
        const QString nameLine = i % 2 ? QStringLiteral("(3)年(2)組(%1)番 氏名(生徒%1)").arg(i)
                                       : QString::fromUtf8(kDefaultNameLine);
        ASSERT_TRUE(program->writeFile(QStringLiteral("Quorvast.ini"), handInSettings(share(), nameLine)));
        // Each stands for a PC of its own: a session of its own, where its strip is the only one.
        const QString session = program->filePath(QStringLiteral("run"));
        ASSERT_TRUE(QDir().mkpath(session));
        QFile::setPermissions(session, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        program->setEnvironment(QStringLiteral("XDG_RUNTIME_DIR"), session);
        ASSERT_TRUE(program->start(kMainWindow)) << "program " << i;
        ASSERT_TRUE(program->moveMainWindow(kTestMonitorB.topLeft() + QPoint(80, 60 + 220 * i)));
        programs.push_back(std::move(program));
    }
    // Each press hides its own strip only: the others are in its picture, so only wholeness is compared.
    for (const auto &program : programs)
        program->pressInClient(kCaptureButton, 3);
    ASSERT_TRUE(waitUntil([&] { return picturesIn(share()).size() >= kPrograms; }, 30000))
        << picturesIn(share()).join(QLatin1Char(' ')).toStdString();
    const QStringList pictures = picturesIn(share());
    std::cout << "handed in: " << pictures.join(QLatin1Char(' ')).toStdString() << std::endl;
    EXPECT_EQ(pictures.size(), kPrograms);
    EXPECT_EQ(pictures.filter(QStringLiteral("無記名_")).size(), kPrograms / 2);
    for (const QString &picture : pictures) {
        SCOPED_TRACE(picture.toStdString());
        QImageReader reader(share() + QLatin1Char('/') + picture);
        const QImage read = reader.read();
        EXPECT_EQ(read.size(), QSize(1080, 1920)) << reader.errorString().toStdString();
    }
    // Only one box can have the keyboard: each is looked for among its program's windows.
    for (const auto &program : programs)
        EXPECT_TRUE(waitUntil(
            [&] {
                for (const ProgramWindow &window : program->visibleWindows())
                    if (kMessageBox.match(window.name).hasMatch())
                        return true;
                return false;
            },
            10000))
            << "no confirmation";
    EXPECT_EQ(QDir(share()).entryList(QDir::Files | QDir::Hidden).size(), kPrograms)
        << "temporary files left";
}

} // namespace
