// The teacher's side with the real program under the test X server: `Pravelo --collect FOLDER` on a folder
// the hand-in writer filled for a class of five with a class list in CP932, printed through the private
// spooler's PDF queue. Which picture is on which page is told by its colour.
#include "base/AtomicFile.h"
#include "base/Cp932.h"
#include "base/Text.h"
#include "output/HandInName.h"
#include "ports/ImageEncoder.h"
#include "qt/support/FolderSnapshot.h"
#include "qt/support/PrintQueue.h"
#include "qt/support/ProgramDriver.h"
#include "settings/Settings.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <iostream>
#include <map>
#include <memory>
#include <vector>

using namespace pravelo;
using namespace pravelo::testing;

namespace {

// Anchored at both ends: the progress window's title also begins with Pravelo, and an open pattern
// would take it for a message box.
const QRegularExpression kMessageBox(QStringLiteral("^Pravelo$"));
const QRegularExpression kPrintDialog(QStringLiteral("^Print$"));
const QRegularExpression kProgress(QStringLiteral("^Pravelo 回収$"));

// One picture to hand in. The clock goes into the file name, and the colour identifies the picture
// on the printed page. For seat 0 the name is not used, since the default name line takes its
// place.
struct Handed {
    int seat; // 0: the untouched template
    const char *name;
    const char *clock;
    QRgb colour;
};
// Seat 3 is missing; the class list names seats 1 to 5.
const Handed kHanded[] = {
    {5, "鈴木", "20270102-030405", qRgb(220, 200, 0)}, {1, "山田", "20270102-030405", qRgb(220, 0, 0)},
    {4, "佐藤", "20270102-030405", qRgb(0, 0, 220)},   {2, "田中", "20270102-030405", qRgb(0, 180, 0)},
    {0, "", "20270102-030500", qRgb(200, 0, 200)},
};
// Seats in print order, then the nobody.
const QRgb kPrintOrder[] = {qRgb(220, 0, 0), qRgb(0, 180, 0), qRgb(0, 0, 220), qRgb(220, 200, 0),
                            qRgb(200, 0, 200)};

// Reads the "Pages:" line of pdfinfo. When the tool fails or prints no such line the result is -1,
// which equals no expected count, so the caller's comparison fails.
int pageCount(const QString &pdf) {
    const QString info = QString::fromUtf8(runTool(QStringLiteral("pdfinfo"), {pdf}).out);
    const QRegularExpressionMatch pages = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(info);
    return pages.hasMatch() ? pages.captured(1).toInt() : -1;
}

// The colours of the page's pictures, left to right and top to bottom: each run of one strong colour met
// along the rows, from a small rendering.
std::vector<QRgb> picturesOn(const QString &pdf, int page, const QString &base) {
    // Renders one page at 20 dots per inch, where an A4 sheet is about 165 by 234 pixels: small
    // enough to scan pixel by pixel, large enough for each picture to be a clear block. With
    // -singlefile the output is base.png, without a page number in the name.
    std::vector<QRgb> found;
    if (!runTool(QStringLiteral("pdftoppm"),
                 {QStringLiteral("-r"), QStringLiteral("20"), QStringLiteral("-png"),
                  QStringLiteral("-singlefile"), QStringLiteral("-f"), QString::number(page),
                  QStringLiteral("-l"), QString::number(page), pdf, base},
                 60000)
             .ok())
        return found;
    const QImage image = QImage(base + QStringLiteral(".png")).convertToFormat(QImage::Format_RGB32);
    // Allows for shades changed by printing and scaling: (210,12,5) counts as (220,0,0). The
    // expected colours differ from each other by at least 200 in some channel, so a pixel can
    // match only one of them. A new colour must keep more than 118 apart in some channel. White
    // and black match none.
    const auto near = [](QRgb a, QRgb b) {
        return std::abs(qRed(a) - qRed(b)) < 60 && std::abs(qGreen(a) - qGreen(b)) < 60 &&
               std::abs(qBlue(a) - qBlue(b)) < 60;
    };
    // A colour is noted at its first pixel only, so the list follows the top rows of the blocks.
    // Four pictures in a two by two layout give the upper pair from left to right, then the lower
    // pair.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            for (const QRgb colour : kPrintOrder)
                if (near(image.pixel(x, y), colour) &&
                    std::none_of(found.begin(), found.end(), [&](QRgb seen) { return seen == colour; }))
                    found.push_back(colour);
    return found;
}

// Each test gets a fresh program folder with the lesson folder "3-2" inside it. A test may start
// the program several times over the same lesson, so what one run leaves there is what the next
// one finds.
class CollectEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        m_pdfFolder = qEnvironmentVariable("PRAVELO_PDF_DIR");
        ASSERT_FALSE(m_pdfFolder.isEmpty()) << "PRAVELO_PDF_DIR names where the spooler's PDF queue writes";
        m_driver = std::make_unique<ProgramDriver>(QStringLiteral(PRAVELO_EXECUTABLE));
        ASSERT_TRUE(QDir(m_driver->folder()).mkpath(QStringLiteral("3-2")));
        // Kept last: a fatal assertion inside it returns from writeLesson only, and anything after
        // this call would still run.
        writeLesson();
    }
    void TearDown() override {
        // The driver is null when SetUp stopped at the missing variable.
        if (m_driver && HasFailure())
            std::cerr << "program output:\n" << m_driver->output().toStdString() << std::endl;
    }

    QString lesson() const { return m_driver->filePath(QStringLiteral("3-2")); }

    // As the students' presses left it: each picture through the hand-in writer, the class list in CP932 as
    // a spreadsheet writes it, and one file that is not a picture at all.
    void writeLesson() {
        const std::unique_ptr<ImageEncoder> encoder = makeSystemImageEncoder();
        for (const Handed &handed : kHanded) {
            // Upright, 9 to 16, a tenth of a 1920x1080 monitor turned on its side.
            QImage picture(108, 192, QImage::Format_RGB888);
            picture.fill(QColor(handed.colour));
            Image pixels(Size{picture.width(), picture.height()});
            for (int y = 0; y < picture.height(); ++y)
                for (int x = 0; x < picture.width(); ++x) {
                    const QRgb rgb = picture.pixel(x, y);
                    // Image keeps three bytes a pixel with blue first, so pixel 2 of a row begins
                    // at byte 6, and the red (220,0,0) is stored as 0, 0, 220.
                    std::uint8_t *p = pixels.row(y) + 3 * x;
                    p[0] = std::uint8_t(qBlue(rgb)), p[1] = std::uint8_t(qGreen(rgb)),
                    p[2] = std::uint8_t(qRed(rgb));
                }
            std::vector<std::uint8_t> bytes;
            encoder->encode(pixels, ImageFormat::Png, bytes);
            // Seat 1 gives "(3)年(2)組(1)番 氏名(山田)", the line a student would have filled in. Seat 0
            // keeps the template as it comes, which makes it the picture that belongs to nobody.
            const std::string line = handed.seat == 0 ? std::string(kDefaultNameLine)
                                                      : "(3)年(2)組(" + std::to_string(handed.seat) +
                                                            ")番 氏名(" + handed.name + ")";
            NewFile file(lesson().toStdU16String());
            file.write(bytes.data(), bytes.size());
            // The bytes are complete before the file gets its name. The name is made by
            // handInFileName and not spelled out here, so the collection meets names as the
            // hand-in rule writes them.
            file.publish([&](int number) { return handInFileName(line, handed.clock, ".png", number); });
        }
        // The broken file bears seat 4 and a later clock than that seat's real picture, 031000
        // against 030405. The expected pages still hold the blue picture, so the broken file must
        // not displace it.
        ASSERT_TRUE(
            writeTo(QStringLiteral("3-2/3年2組4番_佐藤_20270102-031000.png"), "cut off by a pulled cable"));
        // Seat 3 is on the list but handed nothing in, which is what the record's 未提出 row is
        // checked against.
        const std::optional<std::string> list =
            cp932FromUtf16(u"番号,氏名\r\n1,山田\r\n2,田中\r\n3,高橋\r\n4,佐藤\r\n5,鈴木\r\n");
        ASSERT_TRUE(list.has_value());
        ASSERT_TRUE(writeTo(QStringLiteral("3-2/名簿.csv"), QByteArray::fromStdString(*list)));
    }
    bool writeTo(const QString &name, const QByteArray &bytes) const {
        return m_driver->writeFile(name, bytes);
    }

    // Starts the collection and waits for the summary's question.
    QString startForSummary(const QByteArray &ini) {
        // An empty text leaves the settings as they are, so the first run has no file at all.
        // EXPECT is used because ASSERT cannot return from a function with a result.
        if (!ini.isEmpty()) {
            EXPECT_TRUE(writeTo(QStringLiteral("Quorvast.ini"), ini));
        }
        m_driver->setArguments({QStringLiteral("--collect"), lesson()});
        // In this mode the first window is the summary's question, so the driver is told to wait
        // for a message box, and its main window is that box. An empty result means that it did
        // not show in time.
        if (!m_driver->start(kMessageBox, 30000))
            return {};
        return m_driver->mainWindow();
    }

    QString m_pdfFolder;
    std::unique_ptr<ProgramDriver> m_driver;
};

TEST_F(CollectEndToEnd, OneJobOfTheCoverAndThePicturesBySeatWithTheFolderAsItWas) {
    struct Row {
        const char *what;
        QByteArray ini;
        std::vector<std::vector<QRgb>> pages; // after the cover
    };
    // Five pictures make five pages after the cover, or two when four share a page: the first four
    // in seat order, then the fifth alone.
    const Row rows[] = {
        {"a picture a page",
         "",
         {{kPrintOrder[0]}, {kPrintOrder[1]}, {kPrintOrder[2]}, {kPrintOrder[3]}, {kPrintOrder[4]}}},
        {"four a page",
         "[回収]\n面付け=4\n",
         {{kPrintOrder[0], kPrintOrder[1], kPrintOrder[2], kPrintOrder[3]}, {kPrintOrder[4]}}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        const FolderSnapshot before = snapshotFolder(lesson());
        // The queue's folder is not emptied between runs. The list from before is what tells this
        // run's file from the older ones.
        const std::map<QString, QDateTime> pdfsBefore = pdfsIn(m_pdfFolder);
        const QString summary = startForSummary(row.ini);
        ASSERT_FALSE(summary.isEmpty()) << "no summary";
        // Keys go to whatever window has the keyboard, so each window is waited for before it is
        // answered.
        m_driver->key(QStringLiteral("Return")); // OK
        const QString dialog = m_driver->waitForWindow(kPrintDialog, 15000);
        ASSERT_FALSE(dialog.isEmpty()) << "no print dialog";
        m_driver->key(QStringLiteral("Return"));
        // The closing message has the same title as the summary, so it can be waited for only once
        // the summary and the print dialog have been answered.
        const QString done = m_driver->waitForWindow(kMessageBox, 60000);
        ASSERT_FALSE(done.isEmpty()) << "no word at the end";
        m_driver->key(QStringLiteral("Return"));
        ASSERT_TRUE(m_driver->waitForExit(10000));
        EXPECT_EQ(m_driver->exitCode(), 0);

        // The spooler goes on working after the program has ended, so the file may appear, or be
        // completed, only later.
        const QString pdf = newWholePdf(m_pdfFolder, pdfsBefore, 30000);
        ASSERT_FALSE(pdf.isEmpty()) << "no PDF from the spooler";
        // With the cover this is 6 pages for the first row and 3 for the second. Fatal, because
        // the loop below asks for pages by number.
        ASSERT_EQ(pageCount(pdf), 1 + int(row.pages.size())) << "the cover and the pictures, one job";
        // The cover bears none of the pictures' colours, so an empty list is right here.
        EXPECT_TRUE(picturesOn(pdf, 1, m_driver->filePath(QStringLiteral("cover"))).empty())
            << "the cover comes first";
        // PDF pages count from 1 and the cover is the first, so entry 0 is page 2.
        for (std::size_t i = 0; i < row.pages.size(); ++i) {
            SCOPED_TRACE(i + 2);
            EXPECT_EQ(picturesOn(pdf, int(i) + 2, m_driver->filePath(QStringLiteral("page"))), row.pages[i]);
        }
        EXPECT_EQ(snapshotFolder(lesson()), before) << "the hand-in folder changed";
        // The folder outlives a run, so the second row may find the first row's record beside its
        // own. The list is sorted by name and the last one is read.
        const QStringList records = QDir(m_driver->filePath(QStringLiteral("BACKUP")))
                                        .entryList({QStringLiteral("回収_3-2_*.csv")}, QDir::Files);
        ASSERT_FALSE(records.isEmpty()) << "no record for the grade book";
        QFile record(m_driver->filePath(QStringLiteral("BACKUP/") + records.last()));
        ASSERT_TRUE(record.open(QIODevice::ReadOnly));
        const QByteArray csv = record.readAll();
        EXPECT_TRUE(csv.startsWith("\xEF\xBB\xBF")) << "a spreadsheet reads it as UTF-8";
        // The name can come only from the class list, as seat 3 has no picture, so this also shows
        // that the CP932 text was decoded.
        EXPECT_TRUE(csv.contains("3,2,3,高橋,0,,未提出")) << csv.toStdString();
        // Neither row sets a name line, so reading the settings back must still give the default.
        EXPECT_EQ(readSettings(m_driver->filePath(QStringLiteral("Quorvast.ini")).toStdU16String()).nameLine,
                  std::string(kDefaultNameLine))
            << "the strip's settings were touched";
    }
}

// The ways out before the end: the summary cancelled, and the progress window's button while pages go out.
TEST_F(CollectEndToEnd, CancelledOrStoppedNothingReachesTheSpooler) {
    // Enough pages that the progress window is there to be pressed.
    const std::unique_ptr<ImageEncoder> encoder = makeSystemImageEncoder();
    // One encoded picture serves for the extra seats. Its content does not matter here, as no page
    // is looked at.
    Image large(Size{1080, 1920});
    std::vector<std::uint8_t> bytes;
    encoder->encode(large, ImageFormat::Png, bytes);
    // Seats 6 to 60 are 55 files. With the five readable pictures of the lesson that makes 60 to
    // print.
    for (int seat = 6; seat <= 60; ++seat)
        ASSERT_TRUE(
            writeTo(QStringLiteral("3-2/3年2組%1番_生徒_20270102-030405.png").arg(seat),
                    QByteArray(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size()))));
    struct Row {
        const char *what;
        bool stopInProgress;
    };
    for (const Row row : {Row{"the summary cancelled", false}, Row{"stopped in the progress window", true}}) {
        SCOPED_TRACE(row.what);
        // The whole list is compared before and after, so jobs left by other tests do no harm.
        const QStringList jobsBefore = spoolerJobs("all");
        const std::map<QString, QDateTime> pdfsBefore = pdfsIn(m_pdfFolder);
        const QString summary = startForSummary("");
        ASSERT_FALSE(summary.isEmpty()) << "no summary";
        // This way passes both questions first, so that printing has begun when it is stopped. The
        // other way ends at the first question.
        if (row.stopInProgress) {
            m_driver->key(QStringLiteral("Return"));
            ASSERT_FALSE(m_driver->waitForWindow(kPrintDialog, 15000).isEmpty()) << "no print dialog";
            m_driver->key(QStringLiteral("Return"));
            const QString progress = m_driver->waitForWindow(kProgress, 30000);
            ASSERT_FALSE(progress.isEmpty()) << "no progress window";
            // Sent while pages are still going out. The program then says that it stopped, and
            // that box needs its own Return before the program can end.
            m_driver->key(QStringLiteral("Escape"));
            const QString said = m_driver->waitForWindow(kMessageBox, 60000);
            ASSERT_FALSE(said.isEmpty()) << "no word that it stopped";
            m_driver->key(QStringLiteral("Return"));
        } else {
            m_driver->key(QStringLiteral("Escape"));
        }
        ASSERT_TRUE(m_driver->waitForExit(20000)) << "still running";
        // A job would have been handed over before the program ended.
        EXPECT_EQ(spoolerJobs("all"), jobsBefore) << "a job reached the spooler";
        // Times are compared along with names, so an older PDF written over would show as well as
        // a new one.
        EXPECT_EQ(pdfsIn(m_pdfFolder), pdfsBefore);
    }
}

} // namespace
