// The core's page layout drawn through Qt's printer into a PDF, rendered back and looked at.
#include "base/AppError.h"
#include "output/PagePrinter.h"
#include "output/PrintLayout.h"
#include "qt/platform/QtImage.h"
#include "qt/platform/QtPrinter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace pravelo {
namespace {

// One rendered pixel is about half a millimetre of paper, so the three-pixel distance used below
// is about 1.5 mm.
constexpr int renderDpi = 50;

// Four colours, one per quadrant, so a picture drawn turned, mirrored or misplaced shows.
const QColor quadrantColours[2][2] = {{Qt::red, Qt::green}, {Qt::blue, Qt::yellow}};

// Red and green on top, blue and yellow below. The right and lower parts take the remainder of the
// halving, so an odd width such as 61 becomes 30 and 31 with no unpainted column between or after
// them.
QImage quadrants(QSize size) {
    QImage image(size, QImage::Format_BGR888);
    QPainter painter(&image);
    const int halfWidth = size.width() / 2;
    const int halfHeight = size.height() / 2;
    painter.fillRect(0, 0, halfWidth, halfHeight, quadrantColours[0][0]);
    painter.fillRect(halfWidth, 0, size.width() - halfWidth, halfHeight, quadrantColours[0][1]);
    painter.fillRect(0, halfHeight, halfWidth, size.height() - halfHeight, quadrantColours[1][0]);
    painter.fillRect(halfWidth, halfHeight, size.width() - halfWidth, size.height() - halfHeight,
                     quadrantColours[1][1]);
    return image;
}

bool near(const QColor &a, const QColor &b) {
    // Per channel and inclusive. Any two of the quadrant colours, and each of them and white, are
    // 255 apart in some channel, so smoothing is forgiven but a wrong quadrant is not.
    constexpr int tolerance = 40;
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

std::string describe(const QColor &colour) {
    return colour.name().toStdString();
}

// Each test gets a fixture object and so a temporary folder of its own, removed with it. The
// output names can therefore repeat between tests, but not between the turns of a loop within one
// test unless the old file is removed first.
class QtPrinterPage : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        if (QStandardPaths::findExecutable("pdftoppm").isEmpty())
            GTEST_SKIP() << "pdftoppm (poppler-utils) is not installed";
    }

    QImage render(const QString &pdf, int dpi = renderDpi) const {
        // The caption test renders several documents into the same folder. Without this, a run
        // that wrote nothing could hand back the page before it.
        QFile::remove(m_dir.filePath("page.png"));
        QProcess process;
        process.start("pdftoppm",
                      {"-r", QString::number(dpi), "-png", "-singlefile", pdf, m_dir.filePath("page")});
        // The wait also fails when the program did not start or ran longer than a minute. Callers
        // assert on the null image.
        if (!process.waitForFinished(60000) || process.exitCode() != 0)
            return QImage();
        return QImage(m_dir.filePath("page.png"));
    }

    QTemporaryDir m_dir;
};

TEST_P(QtPrinterPage, PictureLandsInTheLayoutRectangle) {
    const int angle = GetParam();
    // True for 270, where the picture is taller than wide. The colours are looked up without
    // regard to the angle, so the pixels must reach the paper in the orientation they are given
    // in.
    const bool upright = angle % 180 != 0;
    const QImage picture = quadrants(upright ? QSize(90, 160) : QSize(160, 90));
    QtPrinter qtPrinter;
    QPrinter &printer = qtPrinter.printer();
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(m_dir.filePath("out.pdf"));
    const int resolution = printer.resolution();
    // Relative to the paper's corner, in printer pixels. Its left and top are the margins that
    // toPage adds back, because the layout's rectangle starts counting at the printable area.
    const QRect printable = printer.pageLayout().paintRectPixels(resolution);
    // The printer's own size must agree with the page layout, or the rectangle is computed for another page.
    ASSERT_EQ(QSize(printer.width(), printer.height()), printable.size());

    printPicture(qtPrinter, imageFromQImage(picture), angle);

    const QImage page = render(m_dir.filePath("out.pdf"));
    ASSERT_FALSE(page.isNull()) << "pdftoppm could not render the output";
    const PrintRect rect =
        printTargetRect(angle, {printable.width(), printable.height()}, {picture.width(), picture.height()});
    ASSERT_FALSE(rect.isEmpty());
    const auto toPage = [&](double x, double y) {
        // Printer pixels to rendered ones: at a resolution of 600, a point 1200 from the paper's
        // edge falls on 1200 * 50 / 600 = 100. The cast drops the fraction, one reason to sample a
        // few pixels away from the edges.
        return QPoint(static_cast<int>((printable.left() + x) * renderDpi / resolution),
                      static_cast<int>((printable.top() + y) * renderDpi / resolution));
    };
    // Three rendered pixels inside each corner show that corner's colour, three outside each edge is blank.
    const double step = 3.0 * resolution / renderDpi;
    // Index 0 is left or top, 1 is right or bottom, matching the column and row of
    // quadrantColours.
    const double insideX[2] = {rect.left + step, rect.right - step};
    const double insideY[2] = {rect.top + step, rect.bottom - step};
    for (int row = 0; row < 2; ++row) {
        for (int column = 0; column < 2; ++column) {
            SCOPED_TRACE(::testing::Message() << "corner " << row << "," << column);
            const QPoint corner = toPage(insideX[column], insideY[row]);
            EXPECT_TRUE(near(page.pixelColor(corner), quadrantColours[row][column]))
                << describe(page.pixelColor(corner));
        }
    }
    const double middleX = (rect.left + rect.right) / 2.0;
    const double middleY = (rect.top + rect.bottom) / 2.0;
    const QPoint outside[] = {toPage(rect.left - step, middleY), toPage(rect.right + step, middleY),
                              toPage(middleX, rect.top - step), toPage(middleX, rect.bottom + step)};
    for (const QPoint &at : outside) {
        SCOPED_TRACE(::testing::Message() << "outside at " << at.x() << "," << at.y());
        EXPECT_TRUE(near(page.pixelColor(at), Qt::white)) << describe(page.pixelColor(at));
    }
}

// Whitespace as pdftotext gives it back is not the drawn text's: runs of it count as one space.
QString simplified(const QString &text) {
    // Also trims both ends, so a caption without a name, which begins with the two separating
    // spaces, compares as the time alone.
    return text.simplified();
}

bool isInk(QRgb pixel) {
    // Red, green and blue fall below this limit as well (87, 127 and 39 in grey), so it tells text
    // from paper only where no picture is. Half-smoothed black on white, about 128, still counts.
    return qGray(pixel) < 160;
}

// One printed page of the caption test. The angle and the picture size go to both the print and
// the layout it is measured against.
struct CaptionRow {
    const char *what;
    QPageLayout::Orientation orientation;
    int angle;
    QSize picture; // empty: the proportions of the printable area
    QString name;
};

// Takes over SetUp, render and the folder. Its test is a plain TEST_F without a parameter, so
// GetParam must not be called in it; the angles come from the table instead.
class PrintedCaption : public QtPrinterPage {};

// The line under the picture, read back from the PDF as text and as pixels: the whole name line and the time,
// small, in the printable area, and never over a pixel of the picture.
TEST_F(PrintedCaption, NameAndTimeUnderThePictureOnEveryPage) {
    // SetUp has looked for pdftoppm only; the text is read back with a second program.
    if (QStandardPaths::findExecutable("pdftotext").isEmpty())
        GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
    const QString time = QStringLiteral("2027/01/02 03:04");
    QString longName;
    // Each turn adds a digit and one more character, 0組1組2組 and so on, so 100 turns reach 200.
    // There is no space and no ellipsis in it, which the comparison of the cut name relies on.
    for (int i = 0; longName.size() < 200; ++i)
        longName += QString::number(i % 10) + QStringLiteral("組");
    longName.truncate(200);
    // Between them the rows cover pictures that leave room below and pictures that would fill the
    // height, where the line needs space kept free. Names are empty, short, outside one legacy
    // character set, or too long for the page.
    const CaptionRow rows[] = {
        {"portrait page, 16:9 at 0 with room below",
         QPageLayout::Portrait,
         0,
         {160, 90},
         QStringLiteral("3年2組15番 山田花子")},
        {"portrait page, 16:9 at 270 filling the page's height",
         QPageLayout::Portrait,
         270,
         {90, 160},
         QStringLiteral("A")},
        {"landscape page, 16:9 at 270 filling the page's height, no name",
         QPageLayout::Landscape,
         270,
         {90, 160},
         QString()},
        {"landscape page, 16:9 at 0, characters outside CP932",
         QPageLayout::Landscape,
         0,
         {160, 90},
         QStringLiteral("森鷗外 Zoë €")},
        {"portrait page, picture filling the page at 45, 200 characters",
         QPageLayout::Portrait,
         45,
         {},
         longName},
        {"landscape page, picture filling the page at 45, 200 characters",
         QPageLayout::Landscape,
         45,
         {},
         longName},
    };
    for (const CaptionRow &row : rows) {
        SCOPED_TRACE(row.what);
        const QString pdf = m_dir.filePath(QStringLiteral("caption.pdf"));
        // The path is the same in each turn; a print that wrote nothing must not be judged by the
        // previous row's document.
        QFile::remove(pdf);
        QtPrinter qtPrinter;
        QPrinter &printer = qtPrinter.printer();
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        // Must come before the printable area is read, since turning the page changes its width
        // and height.
        printer.setPageOrientation(row.orientation);
        const int resolution = printer.resolution();
        const QRect printable = printer.pageLayout().paintRectPixels(resolution);
        // A twentieth of the printable area in each direction keeps its proportions, up to
        // rounding, with few pixels: 9000x13000 gives 450x650.
        const QSize pictureSize =
            row.picture.isEmpty() ? QSize(printable.width() / 20, printable.height() / 20) : row.picture;
        const QImage picture = quadrants(pictureSize);

        printPicture(qtPrinter, imageFromQImage(picture), row.angle,
                     pageCaption(row.name.toStdString(), time.toStdString()));

        // The text, as a reader of the page finds it.
        QProcess text;
        // The dash sends the text to standard output, and the encoding is fixed because the bytes
        // are decoded as UTF-8 below.
        text.start(QStringLiteral("pdftotext"),
                   {QStringLiteral("-enc"), QStringLiteral("UTF-8"), pdf, QStringLiteral("-")});
        ASSERT_TRUE(text.waitForFinished(60000) && text.exitCode() == 0);
        const QString found = simplified(QString::fromUtf8(text.readAllStandardOutput()));
        // Tells the 200-character name from the short ones, which must come back whole.
        if (row.name.size() < 100) {
            EXPECT_EQ(found, simplified(row.name + QStringLiteral("  ") + time));
        } else {
            // Cut at the page's width with an ellipsis; the time stays whole.
            EXPECT_TRUE(found.endsWith(QStringLiteral("… ") + time)) << found.toStdString();
            // What precedes the ellipsis must be a true beginning of the name: more than 20
            // characters, so that the width is used, but fewer than 200, so that something was
            // cut.
            const QString kept = found.left(found.indexOf(QStringLiteral("…")));
            EXPECT_GT(kept.size(), 20) << found.toStdString();
            EXPECT_LT(kept.size(), row.name.size());
            EXPECT_TRUE(row.name.startsWith(kept)) << found.toStdString();
        }

        // Fine enough for a line 3.5 mm high to be some 20 pixels.
        constexpr int dpi = 150;
        const QImage page = render(pdf, dpi);
        ASSERT_FALSE(page.isNull()) << "pdftoppm could not render the output";
        // Computed again from the same angle, sizes and caption space as the print. If one of
        // these inputs differed, the pixels would be measured against another page.
        const PageLayout layout =
            printPageLayout(row.angle, {printable.width(), printable.height()},
                            {pictureSize.width(), pictureSize.height()}, captionSpace(resolution));
        ASSERT_FALSE(layout.caption.isEmpty());
        const auto toPage = [&](double x, double y) {
            return QPoint(static_cast<int>((printable.left() + x) * dpi / resolution),
                          static_cast<int>((printable.top() + y) * dpi / resolution));
        };
        const QPoint pictureTopLeft = toPage(layout.picture.left, layout.picture.top);
        const QPoint pictureBottomRight = toPage(layout.picture.right, layout.picture.bottom);
        const QPoint captionTopLeft = toPage(layout.caption.left, layout.caption.top);
        const QPoint captionBottomRight = toPage(layout.caption.right, layout.caption.bottom);
        SCOPED_TRACE(::testing::Message() << "picture to row " << pictureBottomRight.y() << ", line rows "
                                          << captionTopLeft.y() << "-" << captionBottomRight.y());

        // The picture's lowest rows, nearest the line, show its two lower quadrants and nothing else.
        const int middle = (pictureTopLeft.x() + pictureBottomRight.x()) / 2;
        // The renderer smooths the enlarged picture: the two quadrants blend over about two of its pixels.
        const int border = 2 + 2 * (pictureBottomRight.x() - pictureTopLeft.x()) / pictureSize.width();
        int covered = 0;
        // Five rows, from six to two above the bottom edge, with two columns left out at each side
        // where the edge blends with the paper. Left of the middle blue is expected, right of it
        // yellow; caption ink over them would match neither.
        for (int y = pictureBottomRight.y() - 6; y < pictureBottomRight.y() - 1; ++y)
            for (int x = pictureTopLeft.x() + 2; x < pictureBottomRight.x() - 2; ++x)
                if (std::abs(x - middle) > border)
                    covered += !near(page.pixelColor(x, y), quadrantColours[1][x < middle ? 0 : 1]);
        EXPECT_EQ(covered, 0) << "pixels of the picture's bottom rows are not the picture's";

        // Ink in the line's rows only, from the picture's left edge on, at least half the line high.
        int inkTop = page.height(), inkBottom = -1, inkLeft = page.width(), inkRight = -1;
        // Starts below the picture, whose own colours would count as ink. The bounds start out
        // reversed, top at the page height and bottom at -1, so the first ink pixel sets all four
        // and a bottom of -1 means none was found.
        for (int y = pictureBottomRight.y() + 1; y < page.height(); ++y)
            for (int x = 0; x < page.width(); ++x)
                if (isInk(page.pixel(x, y))) {
                    inkTop = std::min(inkTop, y), inkBottom = std::max(inkBottom, y);
                    inkLeft = std::min(inkLeft, x), inkRight = std::max(inkRight, x);
                }
        ASSERT_GE(inkBottom, 0) << "no line under the picture";
        // One pixel of slack above and below for the dropped fractions in toPage and for
        // smoothing.
        EXPECT_GE(inkTop, captionTopLeft.y() - 1);
        EXPECT_LE(inkBottom, captionBottomRight.y() + 1);
        // For a line space of 20 rows the ink must span at least 10, which a caption shrunk to fit
        // its width would miss.
        EXPECT_GE(inkBottom - inkTop + 1, (captionBottomRight.y() - captionTopLeft.y()) / 2) << "too small";
        EXPECT_GE(inkLeft, captionTopLeft.x() - 1);
        // The right limit is the edge of the printable area, not of the picture, so a long name
        // may run on past a narrow picture.
        EXPECT_LE(inkRight, toPage(printable.width(), 0).x());
    }
}

// Applies to QtPrinterPage alone; PrintedCaption is a class of its own and runs once.
INSTANTIATE_TEST_SUITE_P(Angles, QtPrinterPage, ::testing::Values(0, 270),
                         [](const ::testing::TestParamInfo<int> &info) {
                             return "Angle" + std::to_string(info.param);
                         });

// Needs no rendering and so stays outside the fixture, where a missing pdftoppm would skip it.
TEST(QtPrinterFile, OutputThatCannotBeCreatedIsAnError) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QtPrinter printer;
    printer.printer().setOutputFormat(QPrinter::PdfFormat);
    printer.printer().setOutputFileName(dir.filePath("missing/out.pdf"));
    try {
        printPicture(printer, imageFromQImage(quadrants({160, 90})), 0);
        FAIL() << "printing into a missing folder succeeded";
    } catch (const AppError &error) {
        // The message must name the file in the platform's own path notation, hence the native
        // separators.
        EXPECT_NE(
            error.message().find(QDir::toNativeSeparators(dir.filePath("missing/out.pdf")).toStdString()),
            std::string::npos)
            << error.message();
    }
}

// Pages of one job: one document, each page its own picture, a text and a fill; a job dropped part way leaves
// no document.
TEST(QtPrinterJob, AJobOfPagesIsOneDocumentAndADroppedOneLeavesNone) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    if (QStandardPaths::findExecutable("pdfinfo").isEmpty())
        GTEST_SKIP() << "pdfinfo (poppler-utils) is not installed";
    const QColor colours[] = {Qt::red, Qt::green, Qt::blue};
    QtPrinter qtPrinter;
    QPrinter &printer = qtPrinter.printer();
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(dir.filePath("job.pdf"));
    {
        // The block ends the job's life before the file is examined.
        const std::unique_ptr<PrintJob> job = qtPrinter.startJob("回収");
        const Size area = job->area().size;
        for (const QColor &colour : colours) {
            QImage picture(16, 16, QImage::Format_BGR888);
            picture.fill(colour);
            PrintedPage page;
            // The picture fills the upper left quarter of the area; the text lies at three
            // quarters of the height and the fill in the right half, so neither touches the spot
            // sampled later.
            page.pictures.push_back({imageFromQImage(picture), Rect{0, 0, area.width / 2, area.height / 2}});
            page.texts.push_back(
                {Rect{0, area.height * 3 / 4, area.width, area.height / 20}, {"未提出", ""}, true});
            page.fills.push_back(Rect{area.width / 2, 0, area.width / 2, area.height / 100});
            job->page(page);
        }
        // Completes the document. The second half of the test leaves this call out.
        job->end();
    }
    QProcess info;
    info.start("pdfinfo", {dir.filePath("job.pdf")});
    ASSERT_TRUE(info.waitForFinished(60000));
    // The line break after the 3 keeps a count such as 30 from matching.
    EXPECT_TRUE(
        QString::fromUtf8(info.readAllStandardOutput()).contains(QRegularExpression("Pages:\\s+3\\n")));
    for (int number = 1; number <= 3; ++number) {
        SCOPED_TRACE(number);
        QProcess process;
        // -f and -l name the same page, so one page is rendered at a time and one.png is
        // overwritten in each turn.
        process.start("pdftoppm", {"-r", "20", "-png", "-singlefile", "-f", QString::number(number), "-l",
                                   QString::number(number), dir.filePath("job.pdf"), dir.filePath("one")});
        ASSERT_TRUE(process.waitForFinished(60000) && process.exitCode() == 0);
        const QImage page(dir.filePath("one.png"));
        ASSERT_FALSE(page.isNull());
        // Pages count from 1, colours from 0. A fifth of the way into the paper lies within the
        // upper left quarter, where the page's colour is.
        EXPECT_TRUE(near(page.pixelColor(page.width() / 5, page.height() / 5), colours[number - 1]))
            << describe(page.pixelColor(page.width() / 5, page.height() / 5));
    }

    // The same printer goes on to a second job under a new name, which also shows that the first
    // one has released it.
    printer.setOutputFileName(dir.filePath("dropped.pdf"));
    {
        const std::unique_ptr<PrintJob> job = qtPrinter.startJob("回収");
        // A page has been drawn when the job is destroyed without end, so there is something to
        // discard.
        job->page(PrintedPage{});
    }
    // QFileInfo gives size 0 for a file that does not exist, so a missing file and an empty one
    // both pass.
    EXPECT_FALSE(QFileInfo(dir.filePath("dropped.pdf")).size() > 0) << "a dropped job left a document";
}

} // namespace
} // namespace pravelo
