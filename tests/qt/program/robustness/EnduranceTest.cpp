// Hundreds of captures in a row in each mode: every press gives its output, the settings are written and read
// back, and the process holds no more memory, files or shared-memory segments at the end than after the first
// few captures.
#include "base/Text.h"
#include "ports/Clipboard.h"
#include "ports/ImageEncoder.h"
#include "qt/platform/QtClipboard.h"
#include "qt/platform/x11/XcbScreenSource.h"
#include "qt/program/robustness/ProcessFigures.h"
#include "qt/support/QtFakes.h"
#include "qt/ui/CaptureButton.h"
#include "qt/ui/Unit1.h"
#include "settings/Settings.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImageReader>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <iostream>

using namespace pravelo;
using namespace pravelo::testing;

namespace {

// PRAVELO_ENDURANCE_COUNT sets the number of captures per mode.
int captureCount() {
    bool ok = false;
    const int count = qEnvironmentVariableIntValue("PRAVELO_ENDURANCE_COUNT", &ok);
    return ok && count > 10 ? count : 500;
}

struct Mode {
    const char *name;
    int outModo;
};

// Counts the pictures that reach the system's clipboard.
class CountingClipboard final : public Clipboard {
public:
    explicit CountingClipboard(Clipboard &system) : m_system(system) {}
    void setImage(const Image &picture) override {
        m_system.setImage(picture);
        ++sets;
        lastSize = picture.size();
    }
    int sets = 0;
    Size lastSize;

private:
    Clipboard &m_system;
};

void PrintTo(const Mode &mode, std::ostream *out) {
    *out << mode.name;
}

class Endurance : public ::testing::TestWithParam<Mode> {};

TEST_P(Endurance, ManyCapturesInARow) {
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb")) << "needs the test X server (DISPLAY)";
    std::unique_ptr<XcbScreenSource> source = XcbScreenSource::fromApplication();
    ASSERT_TRUE(source);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.path() + QLatin1Char('/');
    FakeDialogs dialogs;
    QtFakePrinter printer;
    printer.answer = true;
    printer.keepJobs = false; // five hundred pictures held by the fake would pass for a leak
    printer.printToPdf = dir.filePath(QStringLiteral("page.pdf"));
    dialogs.saveAnswer = SaveTarget{pathFromUtf8(dir.filePath(QStringLiteral("saved.jpg")).toStdString()), 0};
    QtClipboard systemClipboard;
    CountingClipboard clipboard(systemClipboard);
    const std::unique_ptr<ImageEncoder> encoder = makeSystemImageEncoder();
    {
        TForm1 form(
            Form1Services{StripServices{Ports{*source, dialogs, clipboard, printer, *encoder},
                                        pathFromUtf8((folder + QStringLiteral("Quorvast.ini")).toStdString()),
                                        pathFromUtf8((folder + QStringLiteral("BACKUP")).toStdString()),
                                        std::chrono::milliseconds(0)},
                          *source});
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        form.strip().setAngle(270);
        form.strip().setMode(OutputMode(GetParam().outModo));
        const QString nameLine = QStringLiteral("3年2組15番 耐久");
        form.Edit1->setText(nameLine);
        const QString saved = dir.filePath(QStringLiteral("saved.jpg"));
        int backups = 0;
        int savedFiles = 0;

        const int count = captureCount();
        ProcessFigures afterTen;
        QElapsedTimer clock;
        clock.start();
        for (int i = 1; i <= count; ++i) {
            QTest::mousePress(form.btnGamPrint, i % 2 ? Qt::LeftButton : Qt::RightButton);
            ASSERT_TRUE(dialogs.errors.empty()) << "capture " << i << ": " << dialogs.errors.front();
            // Backups pile up by design: counted, then removed to keep the disk from filling. Any file
            // left beside the backup (its temporary file) counts too.
            QDir backupFolder(folder + QStringLiteral("BACKUP"));
            backups += int(backupFolder.entryList(QDir::Files | QDir::Hidden).size());
            backupFolder.removeRecursively();
            if (QImageReader(saved).size() == QSize(1080, 1920) && QFile::remove(saved))
                ++savedFiles;
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCoreApplication::processEvents();
            if (i == 10)
                afterTen = ProcessFigures::now();
        }
        const double seconds = clock.elapsed() / 1000.0;
        const ProcessFigures atEnd = ProcessFigures::now();
        ASSERT_EQ(form.strip().raw().size(), (Size{1920, 1080}));
        std::cout << "[ figures  ] " << GetParam().name << ": " << count << " captures in " << seconds
                  << " s (" << 1000.0 * seconds / count << " ms each); VmRSS " << afterTen.residentKb
                  << " kB after 10, " << atEnd.residentKb << " kB after " << count << "; fds "
                  << afterTen.openFiles << " -> " << atEnd.openFiles << "; shm segments "
                  << afterTen.sharedMemorySegments << " -> " << atEnd.sharedMemorySegments << std::endl;
        EXPECT_LT(atEnd.residentKb - afterTen.residentKb, 4 * 1024) << "resident memory grew";
        EXPECT_EQ(atEnd.openFiles, afterTen.openFiles) << "file descriptors leaked";
        EXPECT_EQ(atEnd.sharedMemorySegments, afterTen.sharedMemorySegments) << "shared memory leaked";

        // One output per press, of the whole monitor turned by 270 degrees, and nothing of the other modes.
        const OutputMode mode = OutputMode(GetParam().outModo);
        EXPECT_EQ(int(printer.pictures.size()), mode == OutputMode::Print ? count : 0) << "pages printed";
        EXPECT_EQ(backups, mode == OutputMode::Print ? count : 0) << "backup files";
        EXPECT_EQ(savedFiles, mode == OutputMode::FileSave ? count : 0) << "pictures saved";
        EXPECT_EQ(clipboard.sets, mode == OutputMode::Clipboard ? count : 0)
            << "pictures put on the clipboard";
        if (!printer.pictures.empty()) {
            EXPECT_EQ(printer.pictures.back(), (Size{1080, 1920}));
            EXPECT_TRUE(QFile::exists(printer.printToPdf));
        }
        if (clipboard.sets > 0) {
            EXPECT_EQ(clipboard.lastSize, (Size{1080, 1920}));
        }

        // Closing writes the settings; a fresh read gives back what the strip was set to.
        ASSERT_TRUE(form.close());
        const StoredSettings stored =
            readSettings(pathFromUtf8(dir.filePath(QStringLiteral("Quorvast.ini")).toStdString()));
        EXPECT_EQ(stored.nameLine, nameLine.toStdString());
        EXPECT_EQ(stored.angle, 270);
        EXPECT_EQ(stored.mode, GetParam().outModo);
    }
}

INSTANTIATE_TEST_SUITE_P(EachMode, Endurance,
                         ::testing::Values(Mode{"print", 1}, Mode{"save", 2}, Mode{"clipboard", 3}),
                         [](const ::testing::TestParamInfo<Mode> &info) {
                             return std::string(info.param.name);
                         });

} // namespace
