/*
 * Presses the strip's capture button on a real X server and compares the picture the strip then
 * holds with the screen. The fixture puts the form on monitor B over a real X screen source,
 * wrapped in a counting one for the strip's copies, with fakes for dialogs, clipboard and printer.
 * A press is only meaningful once the window manager has placed the form and its pixels are on the
 * screen, so the setup waits for both. With the strip in view the expected picture comes from an
 * outside tool; with the strip hidden it is cut from the painted desktop.
 */
#include "base/Text.h"
#include "ports/ImageEncoder.h"
#include "qt/platform/QtGeometry.h"
#include "qt/platform/QtImage.h"
#include "qt/platform/x11/XcbScreenSource.h"
#include "qt/support/SamePicture.h"
#include "qt/support/TestDesktop.h"
#include "qt/support/WindowOnScreen.h"
#include "qt/ui/CaptureButton.h"
#include "qt/ui/Unit1.h"
#include "support/Fakes.h"

#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <gtest/gtest.h>

using namespace pravelo;
using namespace pravelo::testing;

namespace {

// The background is the shared test desktop (fixture test_desktop): ramps, so any shift or loss of a row
// shows.
const QRect kMonitorB = kTestMonitorB;

// What an independent tool sees on the screen right now.
QImage importRect(const QRect &area) {
    // The crop is taken from the root window, so it holds whatever is on top there, the strip
    // included. An area of 1920x1080 at (1920,200) becomes 1920x1080+1920+200, and png:- sends the
    // result to standard output.
    QProcess import;
    import.start(
        QStringLiteral("import"),
        {QStringLiteral("-window"), QStringLiteral("root"), QStringLiteral("-crop"),
         QStringLiteral("%1x%2+%3+%4").arg(area.width()).arg(area.height()).arg(area.x()).arg(area.y()),
         QStringLiteral("png:-")});
    if (!import.waitForFinished(30000) || import.exitCode() != 0)
        return {};
    // Bytes that do not decode give a null image, which stays null through the conversion, so the
    // caller's isNull check covers that case too.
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
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so no test presses a button
        // on a form that was never built.
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"))
            << "needs the test X server (DISPLAY)";
        source = XcbScreenSource::fromApplication();
        ASSERT_TRUE(source);
        screen = std::make_unique<CountingScreenSource>(*source);
        QScreen *b = screenNamed(QStringLiteral("B"));
        ASSERT_NE(b, nullptr) << "the test server has monitors A and B";

        ASSERT_TRUE(dir.isValid());
        QFile ini(dir.filePath(QStringLiteral("Quorvast.ini")));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("[modo]\noutModo=0\n"); // capture and rotate only
        // The form is given this path next, so the bytes have to leave QFile's buffer first.
        ini.close();
        // The strip's ports get the counting wrapper while the form itself also gets the plain
        // source. Settings and backups live in the temporary folder, so each test starts from the
        // one setting written above.
        form = std::make_unique<TForm1>(Form1Services{
            StripServices{Ports{*screen, dialogs, clipboard, printer, *encoder},
                          pathFromUtf8(dir.filePath(QStringLiteral("Quorvast.ini")).toStdString()),
                          pathFromUtf8(dir.filePath(QStringLiteral("BACKUP")).toStdString())},
            *source});
        form->show();
        // A quarter across and a third down: 480 and 360 pixels in on a 1920x1080 monitor. The
        // move is only a request to the window manager, hence the wait that follows.
        form->move(b->geometry().topLeft() + QPoint(b->geometry().width() / 4, b->geometry().height() / 3));
        form->btnGamPrint->setFocus();
        ASSERT_TRUE(QTest::qWaitFor([&] { return kMonitorB.contains(placedFrame(*source, *form)); }, 10000))
            << "the window manager did not put the strip on monitor B";
        // Being placed is not yet being painted: a copy made in between could lack the strip.
        ASSERT_TRUE(waitUntilShown(*form, *source)) << "the strip is not painted on the screen";
    }

    // Members are destroyed in reverse order, so the form goes before the sources, fakes and
    // encoder it was built over. Keep it last.
    std::unique_ptr<XcbScreenSource> source;
    std::unique_ptr<CountingScreenSource> screen; // the source the strip copies with
    QTemporaryDir dir;
    FakeDialogs dialogs;
    FakeClipboard clipboard;
    FakePrinter printer;
    const std::unique_ptr<ImageEncoder> encoder = makeSystemImageEncoder();
    std::unique_ptr<TForm1> form;
};

TEST_F(CaptureOnX11, MonitorsComeInPhysicalPixelsInTheServersOrder) {
    const std::vector<Monitor> monitors = source->monitors();
    // Fatal, because the lines below index both entries.
    ASSERT_EQ(monitors.size(), 2u);
    EXPECT_EQ(monitors[0].name, "A");
    EXPECT_EQ(monitors[0].bounds, (Rect{0, 0, 1920, 1080}));
    EXPECT_EQ(monitors[1].name, "B");
    EXPECT_EQ(monitors[1].bounds, toRect(kMonitorB));
    EXPECT_TRUE(kMonitorB.contains(placedFrame(*source, *form))) << "the strip was placed on monitor B";
}

TEST_F(CaptureOnX11, LeftPressCopiesMonitorBWithTheWindow) {
    QTest::mousePress(form->btnGamPrint, Qt::LeftButton);
    ASSERT_TRUE(dialogs.errors.empty()) << dialogs.errors.front();
    // Taken after the press with the strip still in place, so both pictures hold it. The desktop
    // must not change between the two copies.
    const QImage expected = importRect(kMonitorB);
    ASSERT_FALSE(expected.isNull());
    ASSERT_EQ(toQImage(form->strip().raw()).size(), kMonitorB.size());
    EXPECT_TRUE(samePicture(toQImage(form->strip().raw()), expected, "left-press"));
}

TEST_F(CaptureOnX11, OnlyTheLeftPressHasTheStripInThePicture) {
    // Where the strip is at the left press: shown again after the right press, the window manager may place
    // it elsewhere.
    const QRect frame = placedFrame(*source, *form).translated(-kMonitorB.topLeft());
    QTest::mousePress(form->btnGamPrint, Qt::LeftButton);
    // Read before the second press, which puts a new picture in the strip.
    QImage with = toQImage(form->strip().raw());
    QTest::mousePress(form->btnGamPrint, Qt::RightButton);
    QImage without = toQImage(form->strip().raw());
    ASSERT_TRUE(dialogs.errors.empty());
    // The frame was shifted by monitor B's corner because the pictures begin at (0,0): a strip at
    // screen x 2400 lies at 480 when the monitor begins at 1920.
    EXPECT_FALSE(samePicture(with.copy(frame), without.copy(frame), "strip"))
        << "the strip is in the left press's picture only";
    // Blacking out the frame in both removes the one area that may differ. Each painter is a
    // temporary that ends with its statement, so nothing is painting on a picture when it is
    // compared.
    QPainter(&with).fillRect(frame, Qt::black);
    QPainter(&without).fillRect(frame, Qt::black);
    EXPECT_TRUE(samePicture(with, without, "outside-strip"));
}

TEST_F(CaptureOnX11, RightPressCopiesMonitorBWithoutTheWindow) {
    // An import after this press would see the strip, which is shown again by then, so the
    // expected picture is cut from the desktop image instead.
    QTest::mousePress(form->btnGamPrint, Qt::RightButton);
    ASSERT_TRUE(dialogs.errors.empty()) << dialogs.errors.front();
    EXPECT_TRUE(form->isVisible()) << "shown again after the copy";
    // Nothing but the strip is on monitor B: without it, the picture is the painted desktop.
    EXPECT_TRUE(samePicture(toQImage(form->strip().raw()), testDesktop().copy(kMonitorB), "right-press"));
}

TEST_F(CaptureOnX11, MiddlePressCopiesNothing) {
    QTest::mousePress(form->btnGamPrint, Qt::MiddleButton);
    EXPECT_EQ(screen->copies, 0);
    EXPECT_TRUE(dialogs.errors.empty());
    // The control for the zero above: a counter the strip never reached would also read 0.
    QTest::mousePress(form->btnGamPrint, Qt::LeftButton);
    EXPECT_EQ(screen->copies, 1) << "the count sees a press";
}

} // namespace
