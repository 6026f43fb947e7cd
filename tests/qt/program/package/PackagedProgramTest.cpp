// The packaged program, unpacked (never installed) into PRAVELO_PACKAGE_ROOT, run as an ordinary user with a
// home of its own under the test X server with cupsd's PDF queue: its own folder, usr/bin, is read-only to
// it, so settings and backups go to the user's folders.
#include "qt/support/FileBytes.h"
#include "qt/support/OrdinaryUser.h"
#include "qt/support/ProgramDriver.h"
#include "settings/Settings.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QGuiApplication>
#include <QImageReader>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QMenu>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QTranslator>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <pwd.h>
#include <vector>

using namespace pravelo;
using namespace pravelo::testing;

namespace {

const QRegularExpression kMainWindow(QStringLiteral("^Pravelo V2\\.0$"));
const QRegularExpression kJapanesePrintDialog(QStringLiteral("^印刷$"));
const QRegularExpression kAnyWindow(QStringLiteral(".*"));
const QPoint kCaptureButton(36, 14);
const QPoint kNameLine(250, 18);
const QPoint kStripBackground(497, 20);

// Each file with its size and time of change: a print job may write a file under a name an earlier run's job
// had, when the spooler numbers its jobs from 1 again.
QStringList filesWithTimesIn(const QString &folder) {
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden);
    while (it.hasNext()) {
        const QFileInfo file(it.next());
        files << QStringLiteral("%1 %2 %3")
                     .arg(file.fileName())
                     .arg(file.size())
                     .arg(file.lastModified().toMSecsSinceEpoch());
    }
    files.sort();
    return files;
}

QStringList filesIn(const QString &folder) {
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    files.sort();
    return files;
}

class PackagedProgram : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb")) << "needs the test X server";
        m_root = qEnvironmentVariable("PRAVELO_PACKAGE_ROOT");
        if (m_root.isEmpty())
            GTEST_SKIP() << "PRAVELO_PACKAGE_ROOT is not set: scripts/test.sh builds and unpacks the package";
        ASSERT_TRUE(QFileInfo(executable()).isExecutable()) << executable().toStdString();
        const QByteArray user =
            qEnvironmentVariable("TEST_USER", QStringLiteral("pravelo-test")).toLocal8Bit();
        const passwd *account = getpwnam(user.constData());
        ASSERT_NE(account, nullptr) << "no user " << user.constData()
                                    << " (scripts/common.sh ensure_test_user)";
        m_user = QString::fromLocal8Bit(user);
        m_pdfFolder = QString::fromLocal8Bit(account->pw_dir) + QStringLiteral("/PDF");
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_TRUE(QDir(m_dir.path()).mkpath(QStringLiteral("home/run")));
        ASSERT_TRUE(giveToOrdinaryUser(home()));
        ASSERT_TRUE(QFile::setPermissions(m_dir.path(), QFile::ReadOwner | QFile::WriteOwner |
                                                            QFile::ExeOwner | QFile::ExeOther));
        ASSERT_TRUE(QFile::setPermissions(home() + QStringLiteral("/run"),
                                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        m_programFilesBefore = filesIn(m_root);
    }

    void TearDown() override {
        if (m_driver && HasFailure())
            std::cerr << "program output:\n" << m_driver->output().toStdString() << std::endl;
        m_driver.reset();
        QFile::remove(prepared());
    }

    QString executable() const { return m_root + QStringLiteral("/usr/bin/Pravelo"); }
    QString prepared() const { return m_root + QStringLiteral("/usr/bin/Quorvast.ini"); }
    QString home() const { return m_dir.filePath(QStringLiteral("home")); }
    QString ownSettings() const { return home() + QStringLiteral("/.config/Pravelo/Quorvast.ini"); }
    QString backups() const { return home() + QStringLiteral("/Pictures/Pravelo/BACKUP"); }

    void start(const QString &language = QStringLiteral("ja_JP.UTF-8")) {
        m_driver.reset();
        QProcessEnvironment environment;
        // CUPS_SERVER: the test spooler; without it the program would look for the system's.
        for (const char *name : {"DISPLAY", "PATH", "CUPS_SERVER"})
            if (qEnvironmentVariableIsSet(name))
                environment.insert(QString::fromLatin1(name), qEnvironmentVariable(name));
        environment.insert(QStringLiteral("HOME"), home());
        environment.insert(QStringLiteral("USER"), m_user);
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home() + QStringLiteral("/run"));
        environment.insert(QStringLiteral("LANG"), language);
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        m_driver = std::make_unique<ProgramDriver>(
            executable(),
            ProgramDriver::Installed{{QStringLiteral("setpriv"), QStringLiteral("--reuid=") + m_user,
                                      QStringLiteral("--regid=") + m_user, QStringLiteral("--init-groups")},
                                     environment});
        ASSERT_TRUE(m_driver->start(kMainWindow)) << "the main window did not show";
    }

    void chooseFromMenu(const QString &keys, QPoint where = kStripBackground) {
        m_driver->pressInClient(where, 3);
        const QString menu = m_driver->waitForWindow(kAnyWindow, 5000, {m_driver->mainWindow()});
        ASSERT_FALSE(menu.isEmpty()) << "no context menu";
        m_driver->key(keys);
        ASSERT_TRUE(m_driver->waitForWindowGone(menu, 5000))
            << "the menu stayed open after " << keys.toStdString();
    }

    void closeThroughTheMenu() {
        ASSERT_NO_FATAL_FAILURE(chooseFromMenu(QStringLiteral("x"))); // Praveloを閉じる(&X)
        ASSERT_TRUE(m_driver->waitForExit(5000)) << "still running after the close item";
    }

    QString m_root;
    QString m_user;
    QString m_pdfFolder;
    QStringList m_programFilesBefore;
    QTemporaryDir m_dir;
    std::unique_ptr<ProgramDriver> m_driver;
};

TEST_F(PackagedProgram, PrintModePressBacksUpInThePicturesFolderAndPrints) {
    const QStringList pdfsBefore = filesWithTimesIn(m_pdfFolder);
    ASSERT_NO_FATAL_FAILURE(start());
    m_driver->pressInClient(kCaptureButton, 1);
    // The print dialog in Japanese: Qt's translations are loaded for the system language.
    const QString dialog = m_driver->waitForWindow(kJapanesePrintDialog, 10000);
    ASSERT_FALSE(dialog.isEmpty()) << "no print dialog titled 印刷";

    const QStringList saved = QDir(backups()).entryList(QDir::Files);
    ASSERT_EQ(saved.size(), 1) << "the backup is written before the dialog opens";
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{8}-\\d{6}\\.jpg$")).match(saved.first()).hasMatch());
    QImageReader reader(QDir(backups()).filePath(saved.first()));
    EXPECT_EQ(reader.format(), QByteArray("jpeg"));
    EXPECT_EQ(reader.size(), QSize(1080, 1920)); // monitor A turned by 270

    m_driver->key(QStringLiteral("Return"));
    ASSERT_TRUE(m_driver->waitForWindowGone(dialog, 5000));
    EXPECT_TRUE(waitUntil(
        [&] {
            const QStringList now = filesWithTimesIn(m_pdfFolder);
            return std::any_of(now.begin(), now.end(),
                               [&](const QString &f) { return !pdfsBefore.contains(f); });
        },
        20000))
        << "no new PDF in " << m_pdfFolder.toStdString();
    EXPECT_TRUE(waitUntil([&] { return QFileInfo::exists(ownSettings()); }, 5000));
    EXPECT_EQ(readSettings(ownSettings().toStdU16String()),
              (StoredSettings{std::string(kDefaultNameLine), 270, 1}));
    EXPECT_EQ(filesIn(m_root), m_programFilesBefore) << "wrote into the program's folder";
}

TEST_F(PackagedProgram, APreparedFileSeedsTheUsersSettingsWhichSurviveARestart) {
    const QByteArray teacher = u"; 先生が用意した設定\n[氏名セクション]\n氏名文字=( )年( )組 先生用\n[rote]\n"
                               "kaiten=90\n[modo]\noutModo=3\n"_qs.toUtf8();
    QFile file(prepared());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(teacher) == teacher.size());
    file.close();
    m_programFilesBefore = filesIn(m_root);

    ASSERT_NO_FATAL_FAILURE(start());
    EXPECT_EQ(readBytes(ownSettings()), teacher) << "copied before the first read";
    const QString name = QStringLiteral("3年2組5番 田中");
    ASSERT_TRUE(m_driver->typeIntoLine(kNameLine, name)) << "the name line does not show the name";
    ASSERT_NO_FATAL_FAILURE(chooseFromMenu(QStringLiteral("Down Down Down Down Return"))); // 回転角[270度]
    ASSERT_NO_FATAL_FAILURE(closeThroughTheMenu());
    EXPECT_EQ(readSettings(ownSettings().toStdU16String()), (StoredSettings{name.toStdString(), 270, 3}));

    // The next start reads the user's own file, not the prepared one; closing writes back what it read.
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(closeThroughTheMenu());
    EXPECT_EQ(readSettings(ownSettings().toStdU16String()), (StoredSettings{name.toStdString(), 270, 3}));
    EXPECT_TRUE(readBytes(ownSettings()).startsWith(u"; 先生が用意した設定\n"_qs.toUtf8()));
    EXPECT_EQ(readBytes(prepared()), teacher);
    EXPECT_EQ(filesIn(m_root), m_programFilesBefore);
}

// The first row of the name line's edit menu as Qt draws it in `language`, left of the shortcut column, and
// where that row lies in the menu: Qt's own menu for a line edit, with a checkable item after it as the
// program's menu has, shown by this process on the same X server.
struct MenuRow {
    QImage image;
    QRect area;
};

MenuRow referenceEditMenuRow(const QString &language) {
    QTranslator translator;
    const bool translated =
        translator.load(QLocale(language.section(u'.', 0, 0)), QStringLiteral("qtbase"), QStringLiteral("_"),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath));
    if (translated)
        QCoreApplication::installTranslator(&translator);
    QLineEdit edit;
    std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
    menu->addSeparator();
    menu->addAction(QStringLiteral("x"))->setCheckable(true);
    menu->popup(QPoint(100, 100));
    MenuRow row;
    if (waitUntil([&] { return menu->isVisible(); }, 5000)) {
        waitUntil([] { return false; }, 500); // painted while events are handled
        row.area = menu->actionGeometry(menu->actions().first());
        row.area.setWidth(row.area.width() * 2 / 3);
        row.image = grabScreen(row.area.translated(menu->geometry().topLeft()));
    }
    menu->hide();
    if (translated)
        QCoreApplication::removeTranslator(&translator);
    return row;
}

// Mean difference per channel of two pictures over their common top-left part.
double difference(const QImage &a, const QImage &b) {
    const int w = std::min(a.width(), b.width()), h = std::min(a.height(), b.height());
    double sum = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            sum +=
                std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
        }
    return w * h > 0 ? sum / (3.0 * w * h) : 255;
}

// Qt's texts follow the system language: its print dialog and the name line's edit menu, in the real
// program. The menu row is matched against Qt's own rows in each language drawn by this process: fonts for
// the Latin letters may differ with the language, so the row must be nearest to the one of its language.
TEST_F(PackagedProgram, QtTextsFollowTheSystemLanguage) {
    struct Row {
        const char *language;
        const char *printDialog;
    };
    const Row rows[] = {{"ja_JP.UTF-8", "印刷"}, {"de_DE.UTF-8", "Drucken"}, {"C", "Print"}};
    std::vector<MenuRow> references;
    for (const Row &row : rows) {
        references.push_back(referenceEditMenuRow(QString::fromLatin1(row.language)));
        ASSERT_FALSE(references.back().image.isNull());
    }
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const Row &row = rows[i];
        SCOPED_TRACE(row.language);
        ASSERT_NO_FATAL_FAILURE(start(QString::fromLatin1(row.language)));

        m_driver->pressInClient(kNameLine, 3);
        const QString menu = m_driver->waitForWindow(kAnyWindow, 5000, {m_driver->mainWindow()});
        ASSERT_FALSE(menu.isEmpty()) << "no edit menu";
        // Away from the menu, so that no item is highlighted.
        runTool(QStringLiteral("xdotool"),
                {QStringLiteral("mousemove"), QStringLiteral("5"), QStringLiteral("1000")});
        waitUntil([] { return false; }, 300);
        const QImage shown =
            grabScreen(references[i].area.translated(m_driver->clientGeometry(menu).topLeft()));
        for (std::size_t j = 0; j < references.size(); ++j) {
            if (j != i) {
                EXPECT_LT(difference(shown, references[i].image), difference(shown, references[j].image))
                    << "the edit menu's first item is nearer to Qt's in " << rows[j].language;
            }
        }
        m_driver->key(QStringLiteral("Escape"));
        ASSERT_TRUE(m_driver->waitForWindowGone(menu, 5000));

        m_driver->pressInClient(kCaptureButton, 1);
        const QString dialog = m_driver->waitForWindow(
            QRegularExpression(QStringLiteral("^%1$").arg(QString::fromUtf8(row.printDialog))), 10000);
        ASSERT_FALSE(dialog.isEmpty()) << "no print dialog titled " << row.printDialog;
        m_driver->key(QStringLiteral("Escape"));
        ASSERT_TRUE(m_driver->waitForWindowGone(dialog, 5000));
    }
}

} // namespace
