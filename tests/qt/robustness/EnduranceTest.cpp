// Hundreds of captures in a row in each mode: no crash, and the process holds no more memory, files or
// shared-memory segments at the end than after the first few captures.
#include "base/Text.h"
#include "ports/ImageEncoder.h"
#include "qt/platform/QtClipboard.h"
#include "qt/platform/x11/XcbScreenSource.h"
#include "qt/robustness/ProcessFigures.h"
#include "qt/support/QtFakes.h"
#include "qt/ui/CaptureButton.h"
#include "qt/ui/Unit1.h"

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <iostream>

using namespace pravelo;
using namespace pravelo::testing;

namespace {

// PRAVELO_ENDURANCE_COUNT sets the number of captures per mode.
int captureCount() {
    // The baseline is taken after capture 10, so a count must be larger: 11 is accepted, while 10,
    // an unset variable or text that is no number gives 500.
    bool ok = false;
    const int count = qEnvironmentVariableIntValue("PRAVELO_ENDURANCE_COUNT", &ok);
    return ok && count > 10 ? count : 500;
}

struct Mode {
    const char *name;
    int outModo;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in Mode's namespace;
// failures then show the name instead of raw bytes.
void PrintTo(const Mode &mode, std::ostream *out) {
    *out << mode.name;
}

class Endurance : public ::testing::TestWithParam<Mode> {};

// Runs once per Mode. One form takes all the captures, so whatever a capture fails to release adds
// up between the two samples.
TEST_P(Endurance, ManyCapturesInARow) {
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb")) << "needs the test X server (DISPLAY)";
    std::unique_ptr<XcbScreenSource> source = XcbScreenSource::fromApplication();
    ASSERT_TRUE(source);
    // Settings, backups, the saved picture and the PDF all go below this folder, which is removed
    // when the test ends.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.path() + QLatin1Char('/');
    FakeDialogs dialogs;
    QtFakePrinter printer;
    printer.answer = true;
    printer.printToPdf = dir.filePath(QStringLiteral("page.pdf"));
    dialogs.saveAnswer = SaveTarget{pathFromUtf8(dir.filePath(QStringLiteral("saved.jpg")).toStdString()), 0};
    QtClipboard clipboard;
    const std::unique_ptr<ImageEncoder> encoder = makeSystemImageEncoder();
    {
        // The form is built on the source, fakes, clipboard and encoder above; its inner scope
        // destroys it before them.
        TForm1 form(
            Form1Services{StripServices{Ports{*source, dialogs, clipboard, printer, *encoder},
                                        pathFromUtf8((folder + QStringLiteral("Quorvast.ini")).toStdString()),
                                        pathFromUtf8((folder + QStringLiteral("BACKUP")).toStdString()),
                                        std::chrono::milliseconds(0)},
                          *source});
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        form.setAngle(270);
        form.setMode(OutputMode(GetParam().outModo));

        const int count = captureCount();
        ProcessFigures afterTen;
        QElapsedTimer clock;
        clock.start();
        for (int i = 1; i <= count; ++i) {
            // Odd captures use the left button and even ones the right, so both paths get half of
            // the run.
            QTest::mousePress(form.btnGamPrint, i % 2 ? Qt::LeftButton : Qt::RightButton);
            ASSERT_TRUE(dialogs.errors.empty()) << "capture " << i << ": " << dialogs.errors.front();
            // Backups pile up by design; the test keeps the disk from filling.
            QDir(folder + QStringLiteral("BACKUP")).removeRecursively();
            // processEvents() alone does not delete objects released with deleteLater() here,
            // outside a running event loop. Left pending, they would pile up and look like a leak.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCoreApplication::processEvents();
            // The first captures fill caches and load what is needed on demand, so the baseline
            // waits until that has settled.
            if (i == 10)
                afterTen = ProcessFigures::now();
        }
        const double seconds = clock.elapsed() / 1000.0;
        // Sampled while the form is still alive, as the baseline was, so both figures cover the
        // same objects.
        const ProcessFigures atEnd = ProcessFigures::now();
        // The form was set to 270 degrees, yet raw() must keep the unturned size: 1080 by 1920
        // would fail.
        ASSERT_EQ(form.strip().raw().size(), (Size{1920, 1080}));
        std::cout << "[ figures  ] " << GetParam().name << ": " << count << " captures in " << seconds
                  << " s (" << 1000.0 * seconds / count << " ms each); VmRSS " << afterTen.residentKb
                  << " kB after 10, " << atEnd.residentKb << " kB after " << count << "; fds "
                  << afterTen.openFiles << " -> " << atEnd.openFiles << "; shm segments "
                  << afterTen.sharedMemorySegments << " -> " << atEnd.sharedMemorySegments << std::endl;
        // The allowance is 4096 kB for the whole run, whatever the count: from 60000 kB after ten
        // captures, 64095 passes and 64096 fails. Descriptors and segments get no such slack,
        // since one extra is already a leak.
        EXPECT_LT(atEnd.residentKb - afterTen.residentKb, 4 * 1024) << "resident memory grew";
        EXPECT_EQ(atEnd.openFiles, afterTen.openFiles) << "file descriptors leaked";
        EXPECT_EQ(atEnd.sharedMemorySegments, afterTen.sharedMemorySegments) << "shared memory leaked";
        EXPECT_EQ(int(form.outModo()), GetParam().outModo) << "the settings round trip kept the mode";
    }
}

// The numbers are the values cast to OutputMode above. The lambda supplies the last part of each
// test's name, as in EachMode/Endurance.ManyCapturesInARow/print, so names must be unique and hold
// only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(EachMode, Endurance,
                         ::testing::Values(Mode{"print", 1}, Mode{"save", 2}, Mode{"clipboard", 3}),
                         [](const ::testing::TestParamInfo<Mode> &info) {
                             return std::string(info.param.name);
                         });

} // namespace
