// Monitors that come, go and change size while the program runs: on an X server of the test's own (the
// shared server's monitors stay as the other tests expect), no window manager, so every move of the strip
// is the program's own.
#include "qt/support/ProgramDriver.h"
#include "qt/support/SamePicture.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTransform>
#include <gtest/gtest.h>

#include <iostream>

using namespace pravelo::testing;

namespace {

const QRegularExpression kMainWindow(QStringLiteral("^Pravelo V2\\.0$"));
const QRegularExpression kMessageBox(QStringLiteral("^Pravelo$"));
const QPoint kCaptureButton(36, 14); // client point on the capture button
const QSize kLargest(3840, 1080);    // what the server starts with; it can shrink and grow back to it
const QRect kA(0, 0, 1920, 1080);
const QRect kB(1920, 0, 1920, 1080);

// Xvfb started directly by its PID (sh execs into it) and stopped by it; children of the test reach it
// through DISPLAY while the test's own application stays on the shared server.
class OwnXServer {
public:
    bool start() {
        if (!m_dir.isValid())
            return false;
        const QString displayFile = m_dir.filePath(QStringLiteral("display"));
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.setStandardOutputFile(m_dir.filePath(QStringLiteral("xvfb.log")));
        m_process.start(
            QStringLiteral("/bin/sh"),
            {QStringLiteral("-c"),
             QStringLiteral("exec Xvfb -displayfd 3 -screen 0 %1x%2x24 -nolisten tcp -noreset 3>\"$0\"")
                 .arg(kLargest.width())
                 .arg(kLargest.height()),
             displayFile});
        if (!m_process.waitForStarted(10000))
            return false;
        QByteArray number;
        waitUntil(
            [&] {
                QFile file(displayFile);
                if (file.open(QIODevice::ReadOnly))
                    number = file.readAll().trimmed();
                return !number.isEmpty() || m_process.state() == QProcess::NotRunning;
            },
            15000);
        if (number.isEmpty())
            return false;
        m_previousDisplay = qgetenv("DISPLAY");
        m_previousPlatform = qgetenv("QT_QPA_PLATFORM");
        qputenv("DISPLAY", ":" + number);
        qputenv("QT_QPA_PLATFORM", "xcb");
        return true;
    }

    ~OwnXServer() {
        if (!m_previousDisplay.isNull()) {
            qputenv("DISPLAY", m_previousDisplay);
            qputenv("QT_QPA_PLATFORM", m_previousPlatform);
        }
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(10000))
            m_process.kill();
        m_process.waitForFinished(5000);
    }

    QByteArray log() const {
        QFile file(m_dir.filePath(QStringLiteral("xvfb.log")));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    QByteArray m_previousDisplay;
    QByteArray m_previousPlatform;
};

ToolRun xrandr(const QStringList &arguments) {
    return runTool(QStringLiteral("xrandr"), arguments);
}

QString monitorSpec(const QRect &r) {
    // Millimetres as a 96 dpi monitor would have them; they do not matter here.
    return QStringLiteral("%1/%2x%3/%4+%5+%6")
        .arg(r.width())
        .arg(r.width() * 254 / 960)
        .arg(r.height())
        .arg(r.height() * 254 / 960)
        .arg(r.x())
        .arg(r.y());
}

QSize rootSize() {
    const ToolRun info = runTool(QStringLiteral("xwininfo"), {QStringLiteral("-root")});
    const auto width =
        QRegularExpression(QStringLiteral("Width: (\\d+)")).match(QString::fromLatin1(info.out));
    const auto height =
        QRegularExpression(QStringLiteral("Height: (\\d+)")).match(QString::fromLatin1(info.out));
    return width.hasMatch() && height.hasMatch()
               ? QSize(width.captured(1).toInt(), height.captured(1).toInt())
               : QSize();
}

// The root must have reached `size`; xrandr may complain about the old output's mode while it does so.
::testing::AssertionResult resizeRoot(QSize size) {
    xrandr({QStringLiteral("--fb"), QStringLiteral("%1x%2").arg(size.width()).arg(size.height())});
    const QSize now = rootSize();
    if (now == size)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "root is " << now.width() << "x" << now.height();
}

::testing::AssertionResult setMonitor(const QString &name, const QRect &bounds, const QString &output) {
    const ToolRun run = xrandr({QStringLiteral("--setmonitor"), name, monitorSpec(bounds), output});
    if (run.ok())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "xrandr --setmonitor " << name.toStdString() << ": " << run.err.toStdString();
}

// Ramps and a checkerboard over the whole largest screen, painted by the server as the root background.
QImage paintDesktop() {
    QImage desktop(kLargest, QImage::Format_RGB888);
    for (int y = 0; y < desktop.height(); ++y)
        for (int x = 0; x < desktop.width(); ++x)
            desktop.setPixel(x, y,
                             qRgb(x * 255 / (kLargest.width() - 1), y * 255 / (kLargest.height() - 1),
                                  ((x / 32 + y / 32) % 2) ? 210 : 60));
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("desktop.png"));
    desktop.save(file);
    runTool(QStringLiteral("display"), {QStringLiteral("-window"), QStringLiteral("root"), file}, 30000);
    return desktop;
}

QImage turned270(const QImage &image) {
    return image.transformed(QTransform().rotate(270)).convertToFormat(QImage::Format_RGB888);
}

class MonitorChange : public ::testing::Test {
protected:
    void TearDown() override {
        if (HasFailure() && driver)
            std::cerr << "program output:\n"
                      << driver->output().toStdString() << "\nXvfb:\n"
                      << server.log().toStdString() << std::endl;
        driver.reset(); // before the server goes
    }

    // A right press (strip hidden) in clipboard mode; the picture the program put on the clipboard.
    QImage press() {
        driver->pressInClient(kCaptureButton, 3);
        const QString box = driver->waitForWindow(kMessageBox, 10000);
        if (box.isEmpty())
            return {};
        const ToolRun paste =
            runTool(QStringLiteral("xclip"),
                    {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-t"),
                     QStringLiteral("image/png"), QStringLiteral("-o")});
        driver->key(QStringLiteral("Return"));
        driver->waitForWindowGone(box, 5000);
        return QImage::fromData(paste.out, "PNG");
    }

    bool stripWhollyOn(const QRect &monitor) const { return monitor.contains(driver->mainClientGeometry()); }

    OwnXServer server;
    std::unique_ptr<ProgramDriver> driver;
};

TEST_F(MonitorChange, CapturesAndPlacementFollowMonitorsAddedRemovedMirroredAndResized) {
    ASSERT_TRUE(server.start()) << server.log().toStdString();
    ASSERT_TRUE(resizeRoot(kA.size()));
    ASSERT_TRUE(setMonitor(QStringLiteral("A"), kA, QStringLiteral("screen")));
    driver = std::make_unique<ProgramDriver>(QStringLiteral(PRAVELO_EXECUTABLE));
    ASSERT_TRUE(driver->writeFile(QStringLiteral("Quorvast.ini"), "[modo]\noutModo=3\n"));
    // No window manager hands out the focus here, and the driver waits for it: give it the strip once shown.
    QProcess focus;
    focus.start(QStringLiteral("xdotool"),
                {QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"),
                 QStringLiteral("--name"), kMainWindow.pattern(), QStringLiteral("windowfocus")});
    ASSERT_TRUE(driver->start(kMainWindow)) << "the main window did not show";
    focus.waitForFinished(5000);

    // A projector plugged in: the screen grows and monitor B appears beside A.
    ASSERT_TRUE(resizeRoot(kLargest));
    ASSERT_TRUE(setMonitor(QStringLiteral("B"), kB, QStringLiteral("none")));
    const QImage desktop = paintDesktop();
    ASSERT_TRUE(driver->moveMainWindow(kB.topLeft() + QPoint(700, 500)));
    EXPECT_TRUE(samePicture(press(), turned270(desktop.copy(kB)), "monitor-added"));

    // The projector unplugged while the strip is on it: the strip comes back whole on A.
    ASSERT_TRUE(xrandr({QStringLiteral("--delmonitor"), QStringLiteral("B")}).ok());
    EXPECT_TRUE(waitUntil([&] { return stripWhollyOn(kA); }, 5000))
        << "strip at " << driver->mainClientGeometry().x() << "," << driver->mainClientGeometry().y();

    // A mirrored projector: a second monitor with A's rectangle. The copy is A, once.
    ASSERT_TRUE(setMonitor(QStringLiteral("M"), kA, QStringLiteral("none")));
    EXPECT_TRUE(samePicture(press(), turned270(desktop.copy(kA)), "monitor-mirrored"));
    EXPECT_TRUE(stripWhollyOn(kA));
    ASSERT_TRUE(xrandr({QStringLiteral("--delmonitor"), QStringLiteral("M")}).ok());

    // A's resolution raised: the copy has A's new size.
    const QRect wider(0, 0, 3000, 1080);
    // The server replaces no monitor in place: A goes and comes back wider.
    ASSERT_TRUE(xrandr({QStringLiteral("--delmonitor"), QStringLiteral("A")}).ok());
    ASSERT_TRUE(setMonitor(QStringLiteral("A"), wider, QStringLiteral("screen")));
    EXPECT_TRUE(samePicture(press(), turned270(desktop.copy(wider)), "monitor-resized"));
    EXPECT_TRUE(driver->isRunning());
}

} // namespace
