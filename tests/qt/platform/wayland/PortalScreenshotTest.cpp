/*
 * Runs PortalScreenshot against a double of the desktop portal on a bus of its own. A test tells
 * the double through next() how to answer, lets take() run, and then checks the picture or the
 * text of the AppError. calls() reads back what reached the double, which shows the arguments sent
 * and whether a request was closed. The double lives as long as the suite, so a test that needs an
 * answer has to call next() first.
 */
#include "qt/platform/wayland/PortalScreenshot.h"
#include "base/AppError.h"
#include "qt/platform/QtImage.h"
#include "qt/platform/wayland/PortalPicture.h"
#include "qt/support/PrivateBus.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>
#include <gtest/gtest.h>

using namespace pravelo;
using namespace std::chrono_literals;

namespace {

// A private session bus with the portal double on it, shared by the tests of this file.
class PortalDouble : public ::testing::Test {
protected:
    // A fatal failure inside start() would only return from start(); the macro makes the setup
    // stop there as well.
    static void SetUpTestSuite() { ASSERT_NO_FATAL_FAILURE(s_bus.start(PRAVELO_PORTAL_DOUBLE)); }
    static void TearDownTestSuite() { s_bus.stop(); }

    static QDBusConnection control() { return s_bus.control(); }

    // `mode` chooses how the double treats the coming request, and `uri` is the picture it names
    // when the mode is "answer". A failed ASSERT returns from this helper only, so the calling
    // test still goes on.
    static void next(const QString &mode, const QString &uri = QString()) {
        QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.portal.Desktop"),
                                                           QStringLiteral("/org/freedesktop/portal/desktop"),
                                                           QStringLiteral("org.pravelo.PortalDouble"),
                                                           QStringLiteral("Next"));
        call << mode << uri;
        // Blocks until the double has replied, so the mode is set before take() sends its request.
        const QDBusMessage reply = control().call(call);
        ASSERT_NE(reply.type(), QDBusMessage::ErrorMessage) << reply.errorMessage().toStdString();
    }

    // What the program sent to the double since the last next().
    static QJsonArray calls() {
        QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.portal.Desktop"),
                                                           QStringLiteral("/org/freedesktop/portal/desktop"),
                                                           QStringLiteral("org.pravelo.PortalDouble"),
                                                           QStringLiteral("Calls"));
        // The double answers with JSON text. If the call fails, the value is an empty string and
        // the result an empty array, which the size checks of the tests then report.
        const QDBusReply<QString> reply = control().call(call);
        return QJsonDocument::fromJson(reply.value().toUtf8()).array();
    }

    static PortalScreenshot portal(std::chrono::milliseconds timeout = 10s) {
        PortalScreenshot::Options options;
        // Without the private bus's address the request would not go to the double.
        options.busAddress = s_bus.address();
        options.timeout = timeout;
        return PortalScreenshot(options);
    }

    // Only an AppError becomes text; another exception leaves this helper and fails the test.
    static QString failureOf(PortalScreenshot screenshot) {
        try {
            screenshot.take();
        } catch (const AppError &error) {
            return QString::fromStdString(error.message());
        }
        // No expected message begins with this text, so a take() that succeeds by mistake fails
        // the comparison and can be recognised in the output.
        return QStringLiteral("(no error)");
    }

    // Static because the suite's setup starts the bus before a fixture object exists.
    static inline test::PrivateBus s_bus;
};

// The whole layout as the portal gives it at scale 2: monitor A (40x30 logical, scale 1, so 2x2 blocks) and
// monitor B (32x18 logical, scale 2, its own 64x36 pixels) to its right.
struct MixedScaleDesktop {
    QImage a{40, 30, QImage::Format_RGB32};
    QImage b{64, 36, QImage::Format_RGB32};
    // A takes 40 * 2 = 80 columns and B 64, so the width is 144; the height is that of A, 30 * 2 =
    // 60.
    QImage whole{144, 60, QImage::Format_RGB32};

    MixedScaleDesktop() {
        // The factors keep the colours within a byte (39 * 6 = 234, 29 * 8 = 232) and give each
        // pixel a colour of its own, so a cut shifted by one pixel shows.
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x)
                a.setPixel(x, y, qRgb(x * 6, y * 8, 200));
        for (int y = 0; y < b.height(); ++y)
            for (int x = 0; x < b.width(); ++x)
                b.setPixel(x, y, qRgb(255 - x * 3, 100, y * 7));
        // B is only 36 rows high, so the area below it belongs to no monitor and would otherwise
        // hold uninitialised memory.
        whole.fill(Qt::black);
        QPainter painter(&whole);
        painter.drawImage(QRect(0, 0, 80, 60), a); // exact 2x blocks when upscaling by whole numbers
        painter.drawImage(80, 0, b);
    }
};

// QImage's == also compares the formats, so pictures that were loaded or converted are brought to
// the format of the expected ones first.
QImage rgb(const QImage &image) {
    return image.convertToFormat(QImage::Format_RGB32);
}

TEST_F(PortalDouble, CopiesEachMonitorOfAMixedScaleLayoutExactly) {
    const MixedScaleDesktop desktop;
    // Makes a folder below the system's temporary one, so the picture does not lie directly in the
    // temporary folder as a scratch file would.
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("whole.png"));
    ASSERT_TRUE(desktop.whole.save(file));
    next(QStringLiteral("answer"), QUrl::fromLocalFile(file).toString());

    const QImage whole = portal().take();
    ASSERT_EQ(whole.size(), desktop.whole.size());
    // Logical places: 72x30 in all, against a picture of 144x60, so the scale is 2. Monitor 1 at
    // 40,0 with 32x18 becomes the area 80,0 with 64x36.
    const std::vector<QRect> layout{QRect(0, 0, 40, 30), QRect(40, 0, 32, 18)};
    Image a, b;
    // A's area is 80x60 and its own size 40x30, so each 2x2 block must come back as one pixel. B's
    // area already has its own size.
    cutMonitor(whole, monitorArea(layout, 0, whole.size()), QSize(40, 30), a);
    cutMonitor(whole, monitorArea(layout, 1, whole.size()), QSize(64, 36), b);
    EXPECT_EQ(rgb(toQImage(a)), desktop.a);
    EXPECT_EQ(rgb(toQImage(b)), desktop.b);
    EXPECT_TRUE(QFileInfo::exists(file)) << "a picture outside the temporary folder is not ours to remove";

    const QJsonArray sent = calls();
    // One entry also means that no Close was sent after a request that was answered.
    ASSERT_EQ(sent.size(), 1);
    const QJsonObject screenshot = sent[0].toObject();
    EXPECT_EQ(screenshot["parent_window"].toString(), QString());
    EXPECT_EQ(screenshot["options"].toObject()["interactive"], QJsonValue(false));
    // The JSON value alone would not tell which D-Bus type was sent, so the double reports the
    // types separately.
    EXPECT_EQ(screenshot["option_types"].toObject()["interactive"].toString(), QStringLiteral("Boolean"));
    EXPECT_FALSE(screenshot["options"].toObject()["handle_token"].toString().isEmpty());
}

TEST_F(PortalDouble, RemovesTheServicesScratchFileOnly) {
    // Directly in the temporary folder and written just before the request, as the service's own
    // file would be. The process id keeps test processes running side by side apart.
    const QString scratch =
        QDir(QDir::tempPath())
            .filePath(QStringLiteral("pravelo-double-%1.png").arg(QCoreApplication::applicationPid()));
    QImage picture(8, 6, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    ASSERT_TRUE(picture.save(scratch));
    next(QStringLiteral("answer"), QUrl::fromLocalFile(scratch).toString());
    EXPECT_EQ(rgb(portal().take()), picture);
    EXPECT_FALSE(QFileInfo::exists(scratch)) << "the service's file in the temporary folder is left behind";

    // Each request has a token of its own.
    const QString first = calls()[0].toObject()["options"].toObject()["handle_token"].toString();
    // The first take() removed the file, so the second answer needs it written again.
    ASSERT_TRUE(picture.save(scratch));
    // Starts a new list of calls, so calls()[0] below is the second request; `first` has to be
    // read before this.
    next(QStringLiteral("answer"), QUrl::fromLocalFile(scratch).toString());
    portal().take();
    EXPECT_NE(calls()[0].toObject()["options"].toObject()["handle_token"].toString(), first);
}

TEST_F(PortalDouble, EveryFailureHasItsOwnMessage) {
    QTemporaryDir folder;
    const QString broken = folder.filePath(QStringLiteral("broken.png"));
    {
        QFile file(broken);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Begins with the PNG signature, so the file passes for a PNG and fails only when its
        // contents are decoded. The block around it closes the file, so the bytes are on disk
        // before take() reads them.
        file.write("\x89PNG\r\n\x1a\n not really");
    }
    struct Row {
        const char *name;
        QString mode;
        QString uri;
        QString message;
    };
    // The last two messages end after the path, and startsWith leaves open what follows it.
    const Row rows[] = {
        {"user cancelled", "cancel", "", "画面をコピーできません (スクリーンショットが取り消されました)"},
        {"desktop refused", "refuse", "", "画面をコピーできません (スクリーンショットが拒否されました)"},
        {"bus refused the call", "denied", "", "画面をコピーできません (スクリーンショットが拒否されました)"},
        {"picture not a file", "answer", "https://example.org/shot.png",
         "画面をコピーできません (スクリーンショットの画像を読めません: https://example.org/shot.png)"},
        {"no uri at all", "answer", "", "画面をコピーできません (スクリーンショットの画像を読めません: )"},
        {"damaged picture", "answer", QUrl::fromLocalFile(broken).toString(),
         "画面をコピーできません (スクリーンショットの画像を読めません: " + broken},
        {"picture missing", "answer", QUrl::fromLocalFile(folder.filePath("none.png")).toString(),
         "画面をコピーできません (スクリーンショットの画像を読めません: " + folder.filePath("none.png")},
    };
    for (const Row &row : rows) {
        next(row.mode, row.uri);
        // The streamed part runs only if the check fails. It then makes a second request, so the
        // printed text comes from that one.
        EXPECT_TRUE(failureOf(portal()).startsWith(row.message))
            << row.name << ": " << failureOf(portal()).toStdString();
    }
    EXPECT_TRUE(QFileInfo::exists(broken)) << "a damaged picture outside the temporary folder is kept";
}

TEST_F(PortalDouble, NoAnswerEndsAtTheTimeoutAndClosesTheRequest) {
    next(QStringLiteral("silent"));
    // The message counts in whole seconds, so 300 ms appears as 1.
    EXPECT_EQ(
        failureOf(portal(300ms)),
        QStringLiteral("画面をコピーできません (スクリーンショットのサービスが 1 秒以内に応答しません)"));
    // The Close reaches the double after the program gave up; wait for it with a bound.
    const QDeadlineTimer deadline(5000);
    QJsonArray sent;
    while (!deadline.hasExpired()) {
        sent = calls();
        if (sent.size() >= 2)
            break;
        QThread::msleep(20);
    }
    // Entry 0 is the screenshot request and entry 1 its Close. If the Close never came, the loop
    // ends at its deadline and this check fails.
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[1].toObject()["method"].toString(), QStringLiteral("Close"));
}

TEST_F(PortalDouble, MissingServiceOrBusIsSaidSo) {
    // Here the bus works but nobody owns the service name; further down the bus itself is missing,
    // because the new folder holds no socket. Neither request reaches the double, so next() is not
    // needed.
    PortalScreenshot::Options nobody;
    nobody.busAddress = s_bus.address();
    nobody.service = QStringLiteral("org.pravelo.NoSuchPortal");
    EXPECT_EQ(
        failureOf(PortalScreenshot(nobody)),
        QStringLiteral(
            "画面をコピーできません (スクリーンショットのサービスがありません: org.pravelo.NoSuchPortal)"));

    QTemporaryDir folder;
    PortalScreenshot::Options noBus;
    noBus.busAddress = QStringLiteral("unix:path=") + folder.filePath(QStringLiteral("no-bus"));
    EXPECT_TRUE(
        failureOf(PortalScreenshot(noBus))
            .startsWith(QStringLiteral("画面をコピーできません (スクリーンショットのサービスがありません")));
}

} // namespace
