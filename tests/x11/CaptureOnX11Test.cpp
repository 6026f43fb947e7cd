/*
 * Presses the capture button of a real form on an X server with two monitors and compares the
 * resulting picture with what a separate program reads from the screen. The suite first paints a
 * noisy desktop background; each test then gets its own settings file, fake dialogs, clipboard and
 * printer, and a form moved onto monitor B. Left and right presses are checked with the strip in
 * the picture and without it, and a middle press must copy nothing. The fixed waits matter,
 * because the window manager and the server act on their own time.
 */
#include "platform/ErrorHandler.h"
#include "platform/x11/XcbScreenSource.h"
#include "support/Fakes.h"
#include "support/SamePicture.h"
#include "ui/CaptureButton.h"
#include "ui/Unit1.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <gtest/gtest.h>

using namespace pravelo;
using namespace pravelo::testing;

namespace {

const QRect kMonitorB(1920, 200, 1920, 1080); // as the test server sets it up

// What an independent tool sees on the screen right now.
QImage importRect(const QRect &area) {
    QProcess import;
    import.start(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), QStringLiteral("-crop"),
                                             QStringLiteral("%1x%2+%3+%4").arg(area.width()).arg(area.height()).arg(area.x()).arg(area.y()),
                                             QStringLiteral("png:-")});
    // A timeout after 30 seconds, a failed start or a nonzero exit gives a null image, which
    // callers must rule out before comparing. The wait doesn't run the GUI event loop, so this
    // process's windows have to be fully drawn beforehand.
    if (!import.waitForFinished(30000) || import.exitCode() != 0)
        return {};
    return QImage::fromData(import.readAllStandardOutput(), "PNG").convertToFormat(QImage::Format_BGR888);
}

QScreen *screenNamed(const QString &name) {
    for (QScreen *screen : QGuiApplication::screens())
        if (screen->name() == name)
            return screen;
    return nullptr;
}

class CaptureOnX11 : public ::testing::Test {
protected:
    // A busy picture as the desktop background, so that any shift or loss of a row shows. The server paints
    // it itself: a window of this process could not repaint while the capture waits.
    static void SetUpTestSuite() {
        // Spans both monitors: B ends at 1920 + 1920 = 3840 across and 200 + 1080 = 1280 down.
        QImage pattern(3840, 1280, QImage::Format_RGB32);
        // The fixed seed gives the same picture on each run. Red and green repeat every 256
        // pixels, so the random blue is what exposes a shift by exactly that much.
        QRandomGenerator random(42);
        for (int y = 0; y < pattern.height(); ++y)
            for (int x = 0; x < pattern.width(); ++x)
                pattern.setPixel(x, y, qRgb(x & 0xff, y & 0xff, random.bounded(256)));
        const QString file = QDir::temp().filePath(QStringLiteral("pravelo-desktop.png"));
        pattern.save(file);
        // execute waits for the program to end, so the file can be removed right after.
        QProcess::execute(QStringLiteral("display"), {QStringLiteral("-window"), QStringLiteral("root"), file});
        QFile::remove(file);
    }

    void SetUp() override {
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb")) << "needs the test X server (DISPLAY)";
        source = XcbScreenSource::fromApplication();
        ASSERT_TRUE(source);
        QScreen *b = screenNamed(QStringLiteral("B"));
        ASSERT_NE(b, nullptr) << "the test server has monitors A and B";

        ASSERT_TRUE(dir.isValid());
        QFile ini(dir.filePath(QStringLiteral("Quorvast.ini")));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("[modo]\noutModo=0\n"); // capture and rotate only
        // Closing writes the settings out before the form is given their path.
        ini.close();
        form = std::make_unique<TForm1>(Form1Services{*source, dialogs, clipboard, printer, errors,
                                                      dir.filePath(QStringLiteral("Quorvast.ini")),
                                                      dir.path() + QLatin1Char('/')});
        form->show();
        // A quarter across and a third down B: at scale 1 that is 1920 + 480 = 2400 and 200 + 360
        // = 560.
        form->move(b->geometry().topLeft() + QPoint(b->geometry().width() / 4, b->geometry().height() / 3));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        form->btnGamPrint->setFocus();
        QTest::qWait(700); // let the window manager and the painting settle
    }

    // Members are destroyed in reverse order, so `form`, declared last, goes before the source and
    // fakes it was given.
    std::unique_ptr<XcbScreenSource> source;
    QTemporaryDir dir;
    FakeDialogs dialogs;
    FakeClipboard clipboard;
    FakePrinter printer;
    ErrorHandler errors{dialogs};
    std::unique_ptr<TForm1> form;
};

TEST_F(CaptureOnX11, MonitorsComeInPhysicalPixelsInTheServersOrder) {
    const std::vector<Monitor> monitors = source->monitors();
    ASSERT_EQ(monitors.size(), 2u);
    EXPECT_EQ(monitors[0].name, QStringLiteral("A"));
    EXPECT_EQ(monitors[0].bounds, QRect(0, 0, 1920, 1080));
    EXPECT_EQ(monitors[1].name, QStringLiteral("B"));
    EXPECT_EQ(monitors[1].bounds, kMonitorB);
    // A missing frame becomes a null rectangle, which QRect::contains rejects, so it fails here
    // too.
    EXPECT_TRUE(kMonitorB.contains(source->place(*form).frame.value_or(QRect()))) << "the strip was placed on monitor B";
}

TEST_F(CaptureOnX11, LeftPressCopiesMonitorBWithTheWindow) {
    QTest::mousePress(form->btnGamPrint, Qt::LeftButton);
    ASSERT_TRUE(dialogs.errors.empty()) << dialogs.errors.front().toStdString();
    // Read while the strip is still on screen, since the left press's picture must include it.
    const QImage expected = importRect(kMonitorB);
    ASSERT_FALSE(expected.isNull());
    ASSERT_EQ(form->Image1().size(), kMonitorB.size());
    EXPECT_TRUE(samePicture(form->Image1(), expected, "left-press"));
}

TEST_F(CaptureOnX11, OnlyTheLeftPressHasTheStripInThePicture) {
    QTest::mousePress(form->btnGamPrint, Qt::LeftButton);
    // A QImage held by value keeps these pixels when the second press gives the form a new
    // picture.
    QImage with = form->Image1();
    QTest::mousePress(form->btnGamPrint, Qt::RightButton);
    QImage without = form->Image1();
    ASSERT_TRUE(dialogs.errors.empty());
    // From screen to picture coordinates: a frame starting at 2400, 560 starts at 480, 360 in the
    // copy of B.
    const QRect frame = source->place(*form).frame.value_or(QRect()).translated(-kMonitorB.topLeft());
    EXPECT_FALSE(samePicture(with.copy(frame), without.copy(frame), "strip"))
        << "the strip is in the left press's picture only";
    // With the strip's area blackened in both, any difference left lies outside it and means the
    // two presses copied the rest differently.
    QPainter(&with).fillRect(frame, Qt::black);
    QPainter(&without).fillRect(frame, Qt::black);
    EXPECT_TRUE(samePicture(with, without, "outside-strip"));
}

TEST_F(CaptureOnX11, RightPressCopiesMonitorBWithoutTheWindow) {
    QTest::mousePress(form->btnGamPrint, Qt::RightButton);
    ASSERT_TRUE(dialogs.errors.empty()) << dialogs.errors.front().toStdString();
    EXPECT_TRUE(form->isVisible()) << "shown again after the copy";
    const QImage captured = form->Image1();
    ASSERT_EQ(captured.size(), kMonitorB.size());

    // The independent picture needs the strip gone as well. Hiding is only a request, so it is
    // synced to the server and given 600 ms for the area to be redrawn.
    form->hide();
    source->sync();
    QTest::qWait(600);
    const QImage expected = importRect(kMonitorB);
    // Shown again before the assertions, so that a failing one doesn't leave the form hidden.
    form->show();
    ASSERT_FALSE(expected.isNull());
    EXPECT_TRUE(samePicture(captured, expected, "right-press"));
}

TEST_F(CaptureOnX11, MiddlePressCopiesNothing) {
    // Starting from an empty pipeline, a null Image1 afterwards shows that the press put nothing
    // there.
    form->pipeline().clear();
    QTest::mousePress(form->btnGamPrint, Qt::MiddleButton);
    EXPECT_TRUE(form->Image1().isNull());
    EXPECT_TRUE(dialogs.errors.empty());
}

} // namespace
