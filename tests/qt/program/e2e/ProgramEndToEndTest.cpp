// The real program under the test X server (two monitors, openbox, cupsd with the "PDF" queue), driven from
// outside like a user would: mouse and keys through xdotool, results read from files, the clipboard and the
// spooler's PDF.
#include "capture/HelpText.h"
#include "capture/StripDesign.h"
#include "output/PrintLayout.h"
#include "qt/support/PrintQueue.h"
#include "qt/support/ProgramDriver.h"
#include "qt/support/SamePicture.h"
#include "qt/support/TestDesktop.h"
#include "settings/Settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QPageLayout>
#include <QPainter>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QTransform>
#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <map>

using namespace pravelo;
using namespace pravelo::testing;

namespace {

const QRect kMonitorB = kTestMonitorB;
const QString kMainTitle = QString::fromUtf8(kVersionLine.data(), qsizetype(kVersionLine.size()));
const QRegularExpression kMainWindow(QStringLiteral("^Pravelo V2\\.0$"));
const QRegularExpression kMessageBox(QStringLiteral("^Pravelo$")); // the application's display name
const QRegularExpression kPrintDialog(QStringLiteral("^Print$"));  // Qt's print dialog
const QRegularExpression kSaveDialog(QStringLiteral("^Save As$")); // Qt's save dialog and its question
const QRegularExpression kAnyWindow(QStringLiteral(".*"));
const QPoint kCaptureButton(36, 14);                             // client point on btnGamPrint
const QPoint kNameLine(250, 18);                                 // client point on Edit1
const QPoint kStripBackground(497, 20);                          // client point right of the name line
const QPoint kStripOnB = kMonitorB.topLeft() + QPoint(700, 500); // away from the corner markers
const QColor kRed = kTestMarkerLeft, kBlue = kTestMarkerRight;
constexpr int kMarker = kTestMarker;

// Turned clockwise on screen, computed by Qt rather than by the program's own rotation.
QImage turned(const QImage &image, int angle) {
    return image.transformed(QTransform().rotate(angle)).convertToFormat(QImage::Format_RGB888);
}

// Mean absolute difference per channel over the pixels of `area` that `skip` (if any) leaves out.
double meanDifference(const QImage &actual, const QImage &expected, const QRect &area,
                      const QImage &skip = {}) {
    const QImage a = actual.convertToFormat(QImage::Format_RGB888);
    const QImage e = expected.convertToFormat(QImage::Format_RGB888);
    double sum = 0;
    long count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            if (!skip.isNull() && qGray(skip.pixel(x, y)) > 127)
                continue;
            const QRgb p = a.pixel(x, y), q = e.pixel(x, y);
            sum +=
                std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
            ++count;
        }
    return count ? sum / (3.0 * double(count)) : 0;
}

QColor meanColour(const QImage &image, const QRect &area) {
    long r = 0, g = 0, b = 0, n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb p = image.pixel(x, y);
            r += qRed(p), g += qGreen(p), b += qBlue(p), ++n;
        }
    return n ? QColor(int(r / n), int(g / n), int(b / n)) : QColor();
}

::testing::AssertionResult closeColour(const QColor &actual, const QColor &expected, int tolerance,
                                       const char *what) {
    if (std::abs(actual.red() - expected.red()) <= tolerance &&
        std::abs(actual.green() - expected.green()) <= tolerance &&
        std::abs(actual.blue() - expected.blue()) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << what << " is " << actual.name().toStdString()
                                         << ", expected about " << expected.name().toStdString();
}

QByteArray clipboard(const QString &target) {
    return runTool(QStringLiteral("xclip"),
                   {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-t"), target,
                    QStringLiteral("-o")},
                   10000)
        .out;
}

// The PDF's page at 96 dpi, rendered by pdftoppm into `base`.png; null when it could not be.
QImage renderedPage(const QString &pdf, const QString &base) {
    if (!runTool(QStringLiteral("pdftoppm"),
                 {QStringLiteral("-r"), QStringLiteral("96"), QStringLiteral("-png"),
                  QStringLiteral("-singlefile"), pdf, base},
                 60000)
             .ok())
        return QImage();
    return QImage(base + QStringLiteral(".png")).convertToFormat(QImage::Format_RGB888);
}

// A capture of monitor B with the strip in it, turned by 270: the background everywhere but around the strip
// (its frame and some slack), and something else there.
void expectStripInTurnedMonitorB(const QImage &picture, const QImage &monitor, const QRect &strip) {
    const QImage expected = turned(monitor, 270);
    ASSERT_EQ(picture.size(), expected.size());
    QImage stripMask(kMonitorB.size(), QImage::Format_RGB888);
    stripMask.fill(Qt::black);
    QPainter(&stripMask)
        .fillRect(strip.translated(-kMonitorB.topLeft()).adjusted(-10, -40, 10, 10), Qt::white);
    const QImage turnedMask = turned(stripMask, 270);
    EXPECT_LT(meanDifference(picture, expected, picture.rect(), turnedMask), 4.0);
    QImage inverse = turnedMask;
    inverse.invertPixels();
    EXPECT_GT(meanDifference(picture, expected, picture.rect(), inverse), 20.0)
        << "the strip is not in the picture";
}

class ProgramEndToEnd : public ::testing::Test {
protected:
    // A picture as the desktop background that the server paints itself, so every capture's pixels are known:
    // smooth ramps and a checkerboard (so that a shift, a mirror or a wrong turn shows, and JPEG stays
    // close), a red square at monitor B's top-left corner and a blue one at its top-right corner.
    // The desktop the fixture test_desktop painted, so every capture's pixels are known.
    static void SetUpTestSuite() {
        s_desktop = testDesktop();
        s_desktopProblem = testDesktopProblem();
    }

    void SetUp() override {
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"))
            << "needs the test X server (DISPLAY)";
        ASSERT_TRUE(s_desktopProblem.isEmpty()) << s_desktopProblem.toStdString();
        driver = std::make_unique<ProgramDriver>(QStringLiteral(PRAVELO_EXECUTABLE));
    }

    void TearDown() override {
        if (HasFailure())
            std::cerr << "program output:\n" << driver->output().toStdString() << std::endl;
        driver.reset(); // kills the program if it still runs
    }

    static QImage monitorB() { return s_desktop.copy(kMonitorB); }

    void start(const QByteArray &ini = {}) {
        if (!ini.isEmpty()) {
            ASSERT_TRUE(driver->writeFile(QStringLiteral("Quorvast.ini"), ini));
        }
        ASSERT_TRUE(driver->start(kMainWindow)) << "the main window did not show";
    }

    void startOnMonitorB(const QByteArray &ini = {}) {
        start(ini);
        if (::testing::Test::HasFatalFailure())
            return;
        ASSERT_TRUE(driver->moveMainWindow(kStripOnB))
            << "at " << driver->mainClientGeometry().x() << "," << driver->mainClientGeometry().y();
    }

    // Opens the strip's context menu at `where` (client coordinates) and gives it the keys.
    void chooseFromMenu(const QString &keys, QPoint where = kStripBackground) {
        driver->pressInClient(where, 3);
        const QString menu = driver->waitForWindow(kAnyWindow, 10000, {driver->mainWindow()});
        ASSERT_FALSE(menu.isEmpty()) << "no context menu";
        driver->key(keys);
        ASSERT_TRUE(driver->waitForWindowGone(menu, 5000))
            << "the menu stayed open after " << keys.toStdString();
    }

    void typeName(const QString &name) {
        EXPECT_TRUE(driver->typeIntoLine(kNameLine, name))
            << "the name line does not show " << name.toStdString();
    }

    QString settingsPath() const { return driver->filePath(QStringLiteral("Quorvast.ini")); }

    // The settings file once a press or a close has written it with `name` as the name line.
    StoredSettings settingsOnceNamed(const QString &name) {
        waitUntil(
            [&] { return readSettings(settingsPath().toStdU16String()).nameLine == name.toStdString(); },
            20000);
        return readSettings(settingsPath().toStdU16String());
    }

    void dismissBox(const QString &box) {
        driver->key(QStringLiteral("Return"));
        ASSERT_TRUE(driver->waitForWindowGone(box, 5000)) << "the message box stayed";
    }

    static inline QImage s_desktop;
    static inline QString s_desktopProblem;
    std::unique_ptr<ProgramDriver> driver;
};

TEST_F(ProgramEndToEnd, StartsAsA500x40StripCentredOnItsWorkAreaAndStaysAboveLaterWindows) {
    ASSERT_NO_FATAL_FAILURE(start());
    const QRect client = driver->mainClientGeometry();
    EXPECT_EQ(client.size(), QSize(500, 40));
    QScreen *screen = QGuiApplication::screenAt(client.center());
    ASSERT_NE(screen, nullptr);
    const QRect area = screen->availableGeometry();
    // Centred with or without the window manager's frame: a border of a few pixels and a title bar.
    EXPECT_LE(std::abs(client.center().x() - area.center().x()), 4) << "client at " << client.x();
    EXPECT_LE(std::abs(client.center().y() - area.center().y()), 30) << "client at " << client.y();

    const ToolRun state = runTool(QStringLiteral("xprop"), {QStringLiteral("-id"), driver->mainWindow(),
                                                            QStringLiteral("_NET_WM_STATE")});
    EXPECT_TRUE(state.out.contains("_NET_WM_STATE_ABOVE")) << state.out.toStdString();

    // A green window opened later, over the strip's left part and reaching above it.
    QImage green(300, 200, QImage::Format_RGB888);
    green.fill(Qt::green);
    const QString greenFile = driver->filePath(QStringLiteral("green.png"));
    ASSERT_TRUE(green.save(greenFile));
    const QPoint greenAt = client.topLeft() - QPoint(40, 120);
    QProcess later;
    later.start(
        QStringLiteral("display"),
        {QStringLiteral("-geometry"), QStringLiteral("+%1+%2").arg(greenAt.x()).arg(greenAt.y()), greenFile});
    ToolRun found;
    ASSERT_TRUE(waitUntil(
        [&] {
            found =
                runTool(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                    QStringLiteral("--name"), QStringLiteral("green\\.png")});
            return found.ok() && !found.out.trimmed().isEmpty();
        },
        10000))
        << "the later window did not show";
    const QRect greenClient =
        driver->clientGeometry(QString::fromLatin1(found.out.split('\n').first().trimmed()));
    ASSERT_TRUE(greenClient.intersects(client)) << "the later window must overlap the strip";
    // Painted: its part above the strip shows green.
    const QRect aboveStrip(greenClient.topLeft() + QPoint(10, 10), QSize(20, 20));
    ASSERT_TRUE(waitUntil(
        [&] {
            const QImage above = grabScreen(aboveStrip);
            return !above.isNull() && closeColour(meanColour(above, above.rect()), Qt::green, 2, "");
        },
        10000))
        << "the later window is not painted";

    const QImage seen = grabScreen(client);
    ASSERT_FALSE(seen.isNull());
    const QRect overlap = greenClient.intersected(client).translated(-client.topLeft());
    int greenPixels = 0;
    for (int y = overlap.top(); y <= overlap.bottom(); ++y)
        for (int x = overlap.left(); x <= overlap.right(); ++x)
            greenPixels += seen.pixel(x, y) == qRgb(0, 255, 0);
    EXPECT_EQ(greenPixels, 0) << "the later window covers the strip";
}

TEST_F(ProgramEndToEnd, MainWindowIsNamedExactlyPraveloV20) {
    ASSERT_NO_FATAL_FAILURE(start());
    const ToolRun name =
        runTool(QStringLiteral("xdotool"), {QStringLiteral("getwindowname"), driver->mainWindow()});
    EXPECT_EQ(QString::fromUtf8(name.out).trimmed(), kMainTitle);
}

TEST_F(ProgramEndToEnd, JapaneseNameTypedSurvivesACaptureWithoutTheStrip) {
    const QString name = QStringLiteral("3年2組15番 山田花子");
    ASSERT_NO_FATAL_FAILURE(start("[modo]\noutModo=0\n")); // capture and rotate only
    typeName(name);
    driver->pressInClient(kCaptureButton, 3);
    StoredSettings stored = settingsOnceNamed(name);
    EXPECT_EQ(stored.nameLine, name.toStdString()) << "written after the press";
    EXPECT_EQ(stored.angle, 270);
    EXPECT_EQ(stored.mode, 0);

    // A press writes whatever the name line holds now: it still holds the typed name after the capture.
    QFile::remove(settingsPath());
    ASSERT_TRUE(waitUntil([&] { return driver->mainClientGeometry().isValid(); }, 3000));
    driver->pressInClient(kCaptureButton, 2);
    stored = settingsOnceNamed(name);
    EXPECT_EQ(stored.nameLine, name.toStdString());
    EXPECT_TRUE(driver->isRunning());
}

TEST_F(ProgramEndToEnd, MiddlePressCapturesNothingButWritesTheSettings) {
    ASSERT_NO_FATAL_FAILURE(start()); // print mode: a capture would leave a backup and open the print dialog
    driver->pressInClient(kCaptureButton, 2);
    // A print dialog would hold the press until it closed; the settings are written at its end.
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(settingsPath()); }, 5000)) << "no settings file";
    EXPECT_TRUE(driver->showsNo(kPrintDialog)) << "a print dialog opened";
    EXPECT_FALSE(QFileInfo::exists(driver->filePath(QStringLiteral("BACKUP")))) << "a backup was made";
    const StoredSettings stored = readSettings(settingsPath().toStdU16String());
    EXPECT_EQ(stored, (StoredSettings{"( )年( )組( )番 氏名( )", 270, 1}));
    const std::vector<ProgramWindow> windows = driver->visibleWindows();
    ASSERT_EQ(windows.size(), 1u) << "some dialog is open: " << windows.back().name.toStdString();
}

TEST_F(ProgramEndToEnd, AngleModeAndNameChosenBeforeACloseSurviveARestart) {
    const QString name = QStringLiteral("4年1組7番 佐藤一郎");
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(chooseFromMenu(QStringLiteral("Down Down Return"))); // 回転角[90度]
    ASSERT_NO_FATAL_FAILURE(chooseFromMenu(QStringLiteral("c"))); // クリップボードコピーモード(&C)
    typeName(name);
    ASSERT_NO_FATAL_FAILURE(chooseFromMenu(QStringLiteral("x"))); // Praveloを閉じる(&X)
    ASSERT_TRUE(driver->waitForExit(5000)) << "still running after the close item";
    EXPECT_EQ(readSettings(settingsPath().toStdU16String()), (StoredSettings{name.toStdString(), 90, 3}));

    ASSERT_NO_FATAL_FAILURE(startOnMonitorB());
    driver->pressInClient(kCaptureButton, 3);
    const QString box = driver->waitForWindow(kMessageBox, 10000);
    ASSERT_FALSE(box.isEmpty()) << "no confirmation: not in clipboard mode after the restart";
    const QImage pasted = QImage::fromData(clipboard(QStringLiteral("image/png")), "PNG");
    EXPECT_TRUE(samePicture(pasted, turned(monitorB(), 90), "restart-clipboard-90"));
    ASSERT_NO_FATAL_FAILURE(dismissBox(box));
    EXPECT_EQ(settingsOnceNamed(name).nameLine, name.toStdString())
        << "the name line came back from the file";
}

// The close item works from the strip's own menu and from the copy of it at the end of the name line's menu.
TEST_F(ProgramEndToEnd, CloseItemWritesTheSettingsAndEndsTheProgram) {
    struct Row {
        const char *menu;
        QPoint where;
    };
    const Row rows[] = {{"strip background", kStripBackground}, {"name line's menu", kNameLine}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.menu);
        // A fatal failure ends its own row only.
        [&] {
            driver = std::make_unique<ProgramDriver>(QStringLiteral(PRAVELO_EXECUTABLE));
            const QString name = QStringLiteral("閉じる前 %1").arg(QLatin1String(row.menu));
            ASSERT_NO_FATAL_FAILURE(start("[rote]\nkaiten=180\n[modo]\noutModo=3\n"));
            typeName(name);
            ASSERT_NO_FATAL_FAILURE(chooseFromMenu(QStringLiteral("x"), row.where));
            ASSERT_TRUE(driver->waitForExit(5000)) << "still running after the close item";
            EXPECT_EQ(driver->exitCode(), 0);
            EXPECT_EQ(readSettings(settingsPath().toStdU16String()),
                      (StoredSettings{name.toStdString(), 180, 3}));
        }();
    }
}

TEST_F(ProgramEndToEnd, PrintModeLeftPressBacksUpAndPrintsMonitorBTurnedUpright) {
    const QString pdfFolder = qEnvironmentVariable("PRAVELO_PDF_DIR");
    ASSERT_FALSE(pdfFolder.isEmpty()) << "PRAVELO_PDF_DIR names where the spooler's PDF queue writes";
    const std::map<QString, QDateTime> pdfsBefore = pdfsIn(pdfFolder);
    ASSERT_NO_FATAL_FAILURE(startOnMonitorB());
    const QRect strip = driver->mainClientGeometry();
    driver->pressInClient(kCaptureButton, 1);
    const QString dialog = driver->waitForWindow(kPrintDialog, 10000);
    ASSERT_FALSE(dialog.isEmpty()) << "no print dialog";

    // The backup, written before the dialog opened: monitor B with the strip, turned by 270.
    const QDir backups(driver->filePath(QStringLiteral("BACKUP")));
    const QStringList names = backups.entryList(QDir::Files);
    ASSERT_EQ(names.size(), 1);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{8}-\\d{6}\\.jpg$")).match(names.first()).hasMatch())
        << names.first().toStdString();
    QImageReader reader(backups.filePath(names.first()));
    EXPECT_EQ(reader.format(), QByteArray("jpeg"));
    const QImage backup = reader.read().convertToFormat(QImage::Format_RGB888);
    ASSERT_EQ(backup.size(), QSize(1080, 1920));
    const QImage expected = turned(monitorB(), 270);
    // The strip with its frame and some slack is in the picture; elsewhere the picture is the background.
    QImage stripMask(kMonitorB.size(), QImage::Format_RGB888);
    stripMask.fill(Qt::black);
    QPainter(&stripMask)
        .fillRect(strip.translated(-kMonitorB.topLeft()).adjusted(-10, -40, 10, 10), Qt::white);
    const QImage turnedMask = turned(stripMask, 270);
    EXPECT_LT(meanDifference(backup, expected, backup.rect(), turnedMask), 4.0);
    QImage inverse = turnedMask;
    inverse.invertPixels();
    EXPECT_GT(meanDifference(backup, expected, backup.rect(), inverse), 20.0)
        << "the strip is not in the picture";
    // Turned by 270 the top edge goes to the left: top-left corner to bottom-left, top-right corner to
    // top-left.
    EXPECT_TRUE(
        closeColour(meanColour(backup, QRect(20, 1920 - 80, 60, 60)), kRed, 40, "backup bottom-left"));
    EXPECT_TRUE(closeColour(meanColour(backup, QRect(20, 20, 60, 60)), kBlue, 40, "backup top-left"));

    const QStringList jobsBefore = spoolerJobs("all");
    driver->key(QStringLiteral("Return"));
    ASSERT_TRUE(driver->waitForWindowGone(dialog, 5000));
    ASSERT_FALSE(completedNewJob(jobsBefore).isEmpty()) << "the spooler did not complete a new job";
    const QString pdf = newWholePdf(pdfFolder, pdfsBefore);
    ASSERT_FALSE(pdf.isEmpty()) << "no whole PDF from the spooler";
    const ToolRun info = runTool(QStringLiteral("pdfinfo"), {pdf});
    ASSERT_TRUE(info.ok()) << info.err.toStdString();
    EXPECT_TRUE(QString::fromUtf8(info.out).contains(QRegularExpression(QStringLiteral("Pages:\\s+1\\n"))))
        << info.out.toStdString();

    const QImage page = renderedPage(pdf, driver->filePath(QStringLiteral("page")));
    ASSERT_FALSE(page.isNull()) << "pdftoppm could not render " << pdf.toStdString();

    // Where the picture must lie: the layout for 270 on the queue's printable area, in 96 dpi page pixels.
    QPrinter printer(QPrinter::HighResolution);
    printer.setPrinterName(QStringLiteral("PDF"));
    const int dpi = printer.resolution();
    const QRect printable = printer.pageLayout().paintRectPixels(dpi);
    const int pw = 1080, ph = 1920, PW = printable.width(), PH = printable.height();
    QRectF target(QPointF(600, 0), QPointF(std::trunc(pw * (static_cast<long double>(PH) / ph)) + 338, PH));
    if (target.right() > PW || target.bottom() > PH) {
        const double scale =
            std::min((PW - target.left()) / target.width(), (PH - target.top()) / target.height());
        target.setSize(target.size() * scale);
    }
    const double toPage = 96.0 / dpi;
    const QRect onPage =
        QRectF((target.left() + printable.left()) * toPage, (target.top() + printable.top()) * toPage,
               target.width() * toPage, target.height() * toPage)
            .toRect();
    SCOPED_TRACE(::testing::Message()
                 << "printable " << PW << "x" << PH << " at " << dpi << " dpi; picture expected at "
                 << onPage.x() << "," << onPage.y() << " " << onPage.width() << "x" << onPage.height()
                 << " of a " << page.width() << "x" << page.height() << " page");
    ASSERT_TRUE(page.rect().contains(onPage.adjusted(3, 3, -3, -3)));

    int inkOutside = 0;
    const QRect slack = onPage.adjusted(-3, -3, 3, 3);
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x)
            if (!slack.contains(x, y)) {
                const QRgb p = page.pixel(x, y);
                inkOutside += qRed(p) < 235 || qGreen(p) < 235 || qBlue(p) < 235;
            }
    EXPECT_EQ(inkOutside, 0) << "the page is not blank outside the picture";

    const QRect inner = onPage.adjusted(3, 3, -3, -3);
    const QImage scaled = backup.scaled(onPage.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QImage expectedPage(page.size(), QImage::Format_RGB888);
    expectedPage.fill(Qt::white);
    QPainter(&expectedPage).drawImage(onPage.topLeft(), scaled);
    EXPECT_LT(meanDifference(page, expectedPage, inner), 20.0) << "the printed picture is not the backup's";
    const int markerW = onPage.width() * kMarker / pw, markerH = onPage.height() * kMarker / ph;
    const QRect topLeftMarker(onPage.left() + 2, onPage.top() + 2, markerW - 4, markerH - 4);
    const QRect bottomLeftMarker(onPage.left() + 2, onPage.bottom() - markerH + 3, markerW - 4, markerH - 4);
    EXPECT_TRUE(closeColour(meanColour(page, topLeftMarker), kBlue, 60, "page top-left of the picture"));
    EXPECT_TRUE(closeColour(meanColour(page, bottomLeftMarker), kRed, 60, "page bottom-left of the picture"));
}

// The newest document the spooler kept (it keeps every job's, PRAVELO_SPOOL_DIR), as the program handed it
// over: the PDF before the queue's filters turn it into PostScript and cups-pdf back into a PDF, on the way
// losing the text layer of its embedded fonts.
QString newestJobDocument() {
    const QDir spool(qEnvironmentVariable("PRAVELO_SPOOL_DIR"));
    const QStringList documents = spool.entryList({QStringLiteral("d*")}, QDir::Files, QDir::Name);
    return documents.isEmpty() ? QString() : spool.filePath(documents.last());
}

// Chosen from the strip's menu, the line under the picture carries the name typed and the time of the press;
// the picture shrinks by the line and none of it is covered. Read from the spooler's document as text, and
// from the PDF of the queue's cups-pdf as pixels.
TEST_F(ProgramEndToEnd, NameAndTimeChosenFromTheMenuArePrintedUnderThePicture) {
    const QString pdfFolder = qEnvironmentVariable("PRAVELO_PDF_DIR");
    ASSERT_FALSE(pdfFolder.isEmpty());
    ASSERT_FALSE(qEnvironmentVariable("PRAVELO_SPOOL_DIR").isEmpty())
        << "PRAVELO_SPOOL_DIR names where the spooler keeps the jobs' documents";
    const std::map<QString, QDateTime> pdfsBefore = pdfsIn(pdfFolder);
    const QString name = QStringLiteral("3年2組15番 森鷗外 Zoë");
    ASSERT_NO_FATAL_FAILURE(startOnMonitorB());
    ASSERT_NO_FATAL_FAILURE(chooseFromMenu(
        QStringLiteral("Up Up Up Return"))); // above 提出先フォルダ... and 動作確認..., the last
    typeName(name);
    driver->pressInClient(kCaptureButton, 3);
    const QString dialog = driver->waitForWindow(kPrintDialog, 10000);
    ASSERT_FALSE(dialog.isEmpty()) << "no print dialog";
    const QStringList backups = QDir(driver->filePath(QStringLiteral("BACKUP"))).entryList(QDir::Files);
    ASSERT_EQ(backups.size(), 1);
    const QImage backup = QImage(driver->filePath(QStringLiteral("BACKUP/") + backups.first()))
                              .convertToFormat(QImage::Format_RGB888);
    ASSERT_EQ(backup.size(), QSize(1080, 1920)) << "the backup is the pure picture";
    // The press's moment, as the backup is named: yyyymmdd-hhnnss.
    const QString stamp = backups.first();
    const QString time =
        QStringLiteral("%1/%2/%3 %4:%5")
            .arg(stamp.mid(0, 4), stamp.mid(4, 2), stamp.mid(6, 2), stamp.mid(9, 2), stamp.mid(11, 2));

    const QStringList jobsBefore = spoolerJobs("all");
    driver->key(QStringLiteral("Return"));
    ASSERT_TRUE(driver->waitForWindowGone(dialog, 5000));
    ASSERT_FALSE(completedNewJob(jobsBefore).isEmpty()) << "the spooler did not complete a new job";
    EXPECT_EQ(settingsOnceNamed(name).printNameAndTime, true) << "the choice is stored by the press";

    const ToolRun text = runTool(
        QStringLiteral("pdftotext"),
        {QStringLiteral("-enc"), QStringLiteral("UTF-8"), newestJobDocument(), QStringLiteral("-")}, 30000);
    ASSERT_TRUE(text.ok()) << text.err.toStdString();
    EXPECT_EQ(QString::fromUtf8(text.out).simplified(), (name + QStringLiteral("  ") + time).simplified());

    const QString pdf = newWholePdf(pdfFolder, pdfsBefore);
    ASSERT_FALSE(pdf.isEmpty()) << "no whole PDF from the spooler";
    const QImage page = renderedPage(pdf, driver->filePath(QStringLiteral("page")));
    ASSERT_FALSE(page.isNull()) << "pdftoppm could not render " << pdf.toStdString();

    // The queue's page, laid out for 270 with a line at its resolution, in 96 dpi page pixels.
    QPrinter printer(QPrinter::HighResolution);
    printer.setPrinterName(QStringLiteral("PDF"));
    const int dpi = printer.resolution();
    const QRect printable = printer.pageLayout().paintRectPixels(dpi);
    const PageLayout layout =
        printPageLayout(270, {printable.width(), printable.height()}, {1080, 1920}, captionSpace(dpi));
    const auto onPage = [&](const PrintRect &rect) {
        const double toPage = 96.0 / dpi;
        return QRectF((rect.left + printable.left()) * toPage, (rect.top + printable.top()) * toPage,
                      rect.width() * toPage, rect.height() * toPage)
            .toRect();
    };
    const QRect picture = onPage(layout.picture);
    const QRect line = onPage(layout.caption);
    SCOPED_TRACE(::testing::Message()
                 << "picture at " << picture.x() << "," << picture.y() << " " << picture.width() << "x"
                 << picture.height() << ", line at " << line.x() << "," << line.y() << " " << line.width()
                 << "x" << line.height());
    ASSERT_LT(picture.bottom(), printable.bottom() * 96 / dpi - 5) << "the picture did not make room";

    // Ink only on the picture and on the line; the line has some.
    int inkElsewhere = 0, inkOnTheLine = 0;
    const QRect pictureSlack = picture.adjusted(-3, -3, 3, 3);
    const QRect lineSlack = line.adjusted(-2, -2, 2, 2);
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x) {
            const QRgb p = page.pixel(x, y);
            const bool ink = qRed(p) < 235 || qGreen(p) < 235 || qBlue(p) < 235;
            if (lineSlack.contains(x, y) && !pictureSlack.contains(x, y))
                inkOnTheLine += ink;
            else if (!pictureSlack.contains(x, y))
                inkElsewhere += ink;
        }
    EXPECT_EQ(inkElsewhere, 0) << "ink beside the picture and the line";
    EXPECT_GT(inkOnTheLine, 20) << "no line under the picture";

    // The whole picture is the backup's, its lowest rows (next to the line) too.
    const QImage scaled = backup.scaled(picture.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QImage expectedPage(page.size(), QImage::Format_RGB888);
    expectedPage.fill(Qt::white);
    QPainter(&expectedPage).drawImage(picture.topLeft(), scaled);
    EXPECT_LT(meanDifference(page, expectedPage, picture.adjusted(3, 3, -3, -3)), 20.0);
    const QRect lowestRows(picture.left() + 3, picture.bottom() - 12, picture.width() - 6, 10);
    EXPECT_LT(meanDifference(page, expectedPage, lowestRows), 20.0)
        << "the picture's lowest rows are covered";
}

// Completed jobs of a queue, as the spooler lists them ("QUEUE-ID user size date").
QStringList completedJobs(const QString &queue) {
    const ToolRun run = runTool(QStringLiteral("lpstat"), {QStringLiteral("-W"), QStringLiteral("completed"),
                                                           QStringLiteral("-o"), queue});
    QStringList jobs;
    for (const QString &line : QString::fromUtf8(run.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        jobs << line.section(QLatin1Char(' '), 0, 0);
    return jobs;
}

TEST_F(ProgramEndToEnd, PrinterChosenInTheDialogStaysChosenForTheNextPress) {
    // A second queue of the same spooler; the first one, PDF, is the default.
    const QString second = QStringLiteral("PDF2");
    ASSERT_TRUE(runTool(QStringLiteral("lpadmin"),
                        {QStringLiteral("-p"), second, QStringLiteral("-v"), QStringLiteral("cups-pdf:/"),
                         QStringLiteral("-E"), QStringLiteral("-m"),
                         QStringLiteral("lsb/usr/cups-pdf/CUPS-PDF_opt.ppd")},
                        30000)
                    .ok());
    struct RemoveQueue {
        QString name;
        ~RemoveQueue() { runTool(QStringLiteral("lpadmin"), {QStringLiteral("-x"), name}); }
    } removeQueue{second};
    const QStringList defaultBefore = completedJobs(QStringLiteral("PDF"));
    const QStringList secondBefore = completedJobs(second);

    ASSERT_NO_FATAL_FAILURE(startOnMonitorB());
    for (const char *answer :
         {"alt+n Down Return", "Return"}) { // choose the next printer, then accept as shown
        SCOPED_TRACE(answer);
        driver->pressInClient(kCaptureButton, 1);
        const QString dialog = driver->waitForWindow(kPrintDialog, 10000);
        ASSERT_FALSE(dialog.isEmpty()) << "no print dialog";
        driver->key(QString::fromLatin1(answer));
        ASSERT_TRUE(driver->waitForWindowGone(dialog, 5000));
    }
    EXPECT_TRUE(waitUntil([&] { return completedJobs(second).size() == secondBefore.size() + 2; }, 30000))
        << "jobs on " << second.toStdString() << ": " << completedJobs(second).join(u' ').toStdString();
    EXPECT_EQ(completedJobs(QStringLiteral("PDF")), defaultBefore) << "a job went to the default printer";
}

TEST_F(ProgramEndToEnd, CancelledPrintDialogLeavesTheBackupAndPrintsNothing) {
    const QString pdfFolder = qEnvironmentVariable("PRAVELO_PDF_DIR");
    ASSERT_FALSE(pdfFolder.isEmpty());
    const std::map<QString, QDateTime> pdfsBefore = pdfsIn(pdfFolder);
    ASSERT_NO_FATAL_FAILURE(startOnMonitorB());
    driver->pressInClient(kCaptureButton, 3);
    const QString dialog = driver->waitForWindow(kPrintDialog, 10000);
    ASSERT_FALSE(dialog.isEmpty()) << "no print dialog";
    const QStringList jobsBefore = spoolerJobs("all");
    driver->key(QStringLiteral("Escape"));
    ASSERT_TRUE(driver->waitForWindowGone(dialog, 5000));
    const QStringList backups =
        QDir(driver->filePath(QStringLiteral("BACKUP"))).entryList({QStringLiteral("*.jpg")}, QDir::Files);
    EXPECT_EQ(backups.size(), 1);
    // The press ends with the settings write, after a job would have been handed to the spooler and after an
    // error would have been shown.
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(settingsPath()); }, 5000))
        << "the press still writes the settings";
    EXPECT_EQ(spoolerJobs("all"), jobsBefore) << "a job reached the spooler";
    EXPECT_EQ(pdfsIn(pdfFolder), pdfsBefore);
    EXPECT_TRUE(driver->showsNo(kMessageBox)) << "cancelling is no error";
}

TEST_F(ProgramEndToEnd, FileSaveModeWritesTheChosenNameInItsFormatAndAsksBeforeReplacing) {
    ASSERT_NO_FATAL_FAILURE(startOnMonitorB("[modo]\noutModo=2\n"));
    const QImage expected = turned(monitorB(), 270);

    // Answers one capture's save dialog with `path`; the dialog id, or empty.
    auto saveAs = [&](const QString &path) {
        driver->pressInClient(kCaptureButton, 3);
        const QString dialog = driver->waitForWindow(kSaveDialog, 10000);
        if (!dialog.isEmpty()) {
            driver->type(path);
            driver->key(QStringLiteral("Return"));
        }
        return dialog;
    };

    {
        SCOPED_TRACE("a .png name");
        const QString png = driver->filePath(QStringLiteral("picked.png"));
        const QString dialog = saveAs(png);
        ASSERT_FALSE(dialog.isEmpty()) << "no save dialog";
        ASSERT_TRUE(driver->waitForWindowGone(dialog, 5000));
        ASSERT_TRUE(waitUntil([&] { return QFileInfo(png).size() > 0; }, 5000));
        QImageReader reader(png);
        EXPECT_EQ(reader.format(), QByteArray("png"));
        EXPECT_TRUE(samePicture(reader.read(), expected, "saved-png"));
    }
    {
        SCOPED_TRACE("a .jpg name");
        const QString jpg = driver->filePath(QStringLiteral("picked.jpg"));
        const QString dialog = saveAs(jpg);
        ASSERT_FALSE(dialog.isEmpty()) << "no save dialog";
        ASSERT_TRUE(driver->waitForWindowGone(dialog, 5000));
        ASSERT_TRUE(waitUntil([&] { return QFileInfo(jpg).size() > 0; }, 5000));
        QFile file(jpg);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        EXPECT_TRUE(bytes.startsWith("\xFF\xD8\xFF") && bytes.endsWith("\xFF\xD9"))
            << "not a complete JPEG file";
        const QImage read = QImage::fromData(bytes, "JPEG");
        ASSERT_EQ(read.size(), expected.size());
        EXPECT_LT(meanDifference(read, expected, read.rect()), 4.0);
    }
    {
        SCOPED_TRACE("an existing name, replacing declined");
        const QString existing = driver->filePath(QStringLiteral("existing.png"));
        const QByteArray old = "the user's old file";
        ASSERT_TRUE(driver->writeFile(QStringLiteral("existing.png"), old));
        ASSERT_TRUE(QFile::remove(settingsPath()));
        const QString dialog = saveAs(existing);
        ASSERT_FALSE(dialog.isEmpty()) << "no save dialog";
        const QString question = driver->waitForWindow(kSaveDialog, 5000, {dialog});
        ASSERT_FALSE(question.isEmpty()) << "replaced without asking";
        driver->key(QStringLiteral("Escape")); // "No": back to the dialog
        ASSERT_TRUE(driver->waitForWindowGone(question, 5000));
        driver->key(QStringLiteral("Escape")); // and cancel it
        ASSERT_TRUE(driver->waitForWindowGone(dialog, 5000));
        QFile file(existing);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), old);
        // The press ends with the settings write, after an error would have been shown.
        ASSERT_TRUE(waitUntil([&] { return QFile::exists(settingsPath()); }, 5000))
            << "the press did not end";
        EXPECT_TRUE(driver->showsNo(kMessageBox)) << "cancelling is no error";
    }
}

TEST_F(ProgramEndToEnd, ClipboardModePutsTheTurnedCaptureOnTheClipboardAndConfirms) {
    ASSERT_NO_FATAL_FAILURE(startOnMonitorB("[modo]\noutModo=3\n"));
    driver->pressInClient(kCaptureButton, 3);
    const QString box = driver->waitForWindow(kMessageBox, 10000);
    ASSERT_FALSE(box.isEmpty()) << "no confirmation";
    // The program serves the clipboard itself: read it while the box is open.
    EXPECT_TRUE(clipboard(QStringLiteral("TARGETS")).split('\n').contains("image/png"));
    const QImage pasted = QImage::fromData(clipboard(QStringLiteral("image/png")), "PNG");
    EXPECT_TRUE(samePicture(pasted, turned(monitorB(), 270), "clipboard-270"));
    ASSERT_NO_FATAL_FAILURE(dismissBox(box));
    EXPECT_TRUE(driver->isRunning());
    // The settings write ends the press, after any further box.
    EXPECT_EQ(settingsOnceNamed(QString::fromUtf8(kDefaultNameLine)).mode, 3);
    EXPECT_EQ(driver->visibleWindows().size(), 1u) << "one confirmation per capture";
}

TEST_F(ProgramEndToEnd, UnwritableBackupFolderShowsAnErrorAndTheProgramGoesOn) {
    const QByteArray blocker = "a file where the backup folder should be";
    ASSERT_TRUE(driver->writeFile(QStringLiteral("BACKUP"), blocker));
    ASSERT_NO_FATAL_FAILURE(startOnMonitorB()); // print mode
    driver->pressInClient(kCaptureButton, 3);
    const QString box = driver->waitForWindow(kMessageBox, 10000);
    ASSERT_FALSE(box.isEmpty()) << "no error box";
    ASSERT_NO_FATAL_FAILURE(dismissBox(box));
    // The box was the end of the failed press: closing it, nothing of that press is left to come.
    EXPECT_TRUE(driver->showsNo(kPrintDialog)) << "printed after a failed backup";
    EXPECT_FALSE(QFile::exists(settingsPath())) << "a press that failed writes no settings";
    QFile file(driver->filePath(QStringLiteral("BACKUP")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), blocker);

    ASSERT_TRUE(driver->isRunning());
    ASSERT_NO_FATAL_FAILURE(chooseFromMenu(QStringLiteral("c")));
    driver->pressInClient(kCaptureButton, 3);
    const QString confirmation = driver->waitForWindow(kMessageBox, 10000);
    ASSERT_FALSE(confirmation.isEmpty()) << "the next press did nothing";
    ASSERT_NO_FATAL_FAILURE(dismissBox(confirmation));
}

// The strip by keyboard alone, no mouse: the program starts with the button focused. On the button Space and
// Enter capture with the strip, with Shift without it; each mode's output as the mouse tests check it.
TEST_F(ProgramEndToEnd, KeysOnTheButtonCaptureWithAndWithoutTheStripInEachMode) {
    struct Row {
        const char *keys;
        int mode;
        bool withStrip;
    };
    const Row rows[] = {{"space", 3, true},         {"shift+space", 3, false}, {"Return", 3, true},
                        {"shift+Return", 3, false}, {"Return", 1, true},       {"shift+space", 2, false}};
    for (const Row &row : rows) {
        SCOPED_TRACE(::testing::Message() << row.keys << " in mode " << row.mode);
        // A fatal failure ends its own row only.
        [&] {
            driver = std::make_unique<ProgramDriver>(QStringLiteral(PRAVELO_EXECUTABLE));
            ASSERT_NO_FATAL_FAILURE(
                startOnMonitorB(QByteArray("[modo]\noutModo=") + QByteArray::number(row.mode)));
            const QRect strip = driver->mainClientGeometry();
            driver->key(QString::fromLatin1(row.keys));
            QImage picture;
            if (row.mode == 3) {
                const QString box = driver->waitForWindow(kMessageBox, 10000);
                ASSERT_FALSE(box.isEmpty()) << "no capture";
                picture = QImage::fromData(clipboard(QStringLiteral("image/png")), "PNG");
                ASSERT_NO_FATAL_FAILURE(dismissBox(box));
            } else if (row.mode == 1) {
                const QString dialog = driver->waitForWindow(kPrintDialog, 10000);
                ASSERT_FALSE(dialog.isEmpty()) << "no capture";
                const QDir backups(driver->filePath(QStringLiteral("BACKUP")));
                const QStringList names = backups.entryList(QDir::Files);
                ASSERT_EQ(names.size(), 1);
                picture = QImage(backups.filePath(names.first())).convertToFormat(QImage::Format_RGB888);
                driver->key(QStringLiteral("Escape"));
                ASSERT_TRUE(driver->waitForWindowGone(dialog, 5000));
            } else {
                const QString dialog = driver->waitForWindow(kSaveDialog, 10000);
                ASSERT_FALSE(dialog.isEmpty()) << "no capture";
                const QString png = driver->filePath(QStringLiteral("keyed.png"));
                driver->type(png);
                driver->key(QStringLiteral("Return"));
                ASSERT_TRUE(driver->waitForWindowGone(dialog, 5000));
                ASSERT_TRUE(waitUntil([&] { return QFileInfo(png).size() > 0; }, 5000));
                picture = QImage(png);
            }
            if (row.withStrip)
                expectStripInTurnedMonitorB(picture, monitorB(), strip);
            else
                EXPECT_TRUE(samePicture(picture, turned(monitorB(), 270), "keyed-without-strip"));
            EXPECT_EQ(settingsOnceNamed(QString::fromUtf8(kDefaultNameLine)).mode, row.mode);
        }();
    }
}

// Tab and Shift+Tab go between the button and the name line only, and after a capture without the strip the
// keyboard is back on the button: each press below lands on the button, each letter in the name line.
TEST_F(ProgramEndToEnd, TabMovesBetweenTheButtonAndTheNameLineAndAPressLeavesTheButtonFocused) {
    ASSERT_NO_FATAL_FAILURE(
        start("[modo]\noutModo=0\n")); // capture and rotate only: the settings end a press
    const QString name = QString::fromUtf8(kDefaultNameLine);
    const auto pressed = [&](const QString &keys, const QString &nameAfter) {
        QFile::remove(settingsPath());
        driver->key(keys);
        return settingsOnceNamed(nameAfter).nameLine == nameAfter.toStdString();
    };
    EXPECT_TRUE(pressed(QStringLiteral("Tab End a shift+Tab space"), name + QLatin1Char('a')))
        << "Shift+Tab from the name line";
    EXPECT_TRUE(pressed(QStringLiteral("Tab Tab shift+space"), name + QLatin1Char('a')))
        << "Tab from the name line comes back to the button";
    EXPECT_TRUE(pressed(QStringLiteral("shift+Return"), name + QLatin1Char('a')))
        << "the button has the keyboard after a capture without the strip";
    EXPECT_TRUE(pressed(QStringLiteral("Tab End b shift+Tab shift+space"), name + QStringLiteral("ab")));
}

// Shift+F10 and the menu key open the strip's menu at the control that has the keyboard (on the name line the
// line's menu, whose last items are the strip's), and its items are chosen by their letters.
TEST_F(ProgramEndToEnd, ShiftF10AndTheMenuKeyOpenTheMenuAtTheControl) {
    ASSERT_NO_FATAL_FAILURE(start());
    const QRect strip = driver->mainClientGeometry();
    struct Row {
        const char *focus; // keys that put the keyboard on the control
        const char *open;
        QRect control;
    };
    const Row rows[] = {{"", "shift+F10", QRect(0, 2, 73, 25)},
                        {"", "Menu", QRect(0, 2, 73, 25)},
                        {"Tab", "shift+F10", QRect(75, 2, 420, 32)},
                        {"Tab", "Menu", QRect(75, 2, 420, 32)}};
    for (const Row &row : rows) {
        SCOPED_TRACE(::testing::Message() << row.focus << " " << row.open);
        driver->key(QString::fromLatin1(row.focus));
        driver->key(QString::fromLatin1(row.open));
        const QString menu = driver->waitForWindow(kAnyWindow, 10000, {driver->mainWindow()});
        ASSERT_FALSE(menu.isEmpty()) << "no menu";
        const QRect at = driver->clientGeometry(menu);
        EXPECT_TRUE(row.control.translated(strip.topLeft()).adjusted(-2, -2, 2, 2).contains(at.topLeft()))
            << "the menu at " << at.x() << "," << at.y() << ", not at the control";
        driver->key(QStringLiteral("Escape"));
        ASSERT_TRUE(driver->waitForWindowGone(menu, 5000));
        if (*row.focus)
            driver->key(QStringLiteral("shift+Tab"));
    }
    // Chosen by its letter from a menu opened by the keyboard: the clipboard mode, then a press by key.
    driver->key(QStringLiteral("shift+F10"));
    const QString menu = driver->waitForWindow(kAnyWindow, 10000, {driver->mainWindow()});
    ASSERT_FALSE(menu.isEmpty()) << "no menu";
    driver->key(QStringLiteral("c"));
    ASSERT_TRUE(driver->waitForWindowGone(menu, 5000));
    driver->key(QStringLiteral("shift+space"));
    const QString box = driver->waitForWindow(kMessageBox, 10000);
    ASSERT_FALSE(box.isEmpty()) << "not in clipboard mode, or the button lost the keyboard";
    ASSERT_NO_FATAL_FAILURE(dismissBox(box));
}

// The About window, opened from the menu by the keyboard, closes with Escape; the strip has the keyboard
// again.
TEST_F(ProgramEndToEnd, TheAboutWindowClosesWithEscape) {
    ASSERT_NO_FATAL_FAILURE(start("[modo]\noutModo=0\n"));
    // The About item's place among the items that take the keyboard.
    int downs = 1;
    for (const MenuItemDesign &item : kMenuItems) {
        if (item.action == MenuAction::About)
            break;
        downs += item.action != MenuAction::Separator;
    }
    driver->key(QStringLiteral("shift+F10"));
    const QString menu = driver->waitForWindow(kAnyWindow, 10000, {driver->mainWindow()});
    ASSERT_FALSE(menu.isEmpty()) << "no menu";
    driver->key(QStringList(downs, QStringLiteral("Down")).join(u' ') + QStringLiteral(" Return"));
    const QString about = driver->waitForWindow(QRegularExpression(QStringLiteral("^Form2$")), 10000);
    ASSERT_FALSE(about.isEmpty()) << "no About window";
    driver->key(QStringLiteral("Escape"));
    ASSERT_TRUE(driver->waitForWindowGone(about, 5000)) << "Escape did not close it";
    EXPECT_TRUE(driver->isRunning());
}

} // namespace
