/*
 * Prints a four-coloured picture through Qt into a PDF, turns the PDF back into pixels with
 * pdftoppm and checks the colours at the spots the layout calls for. The expected rectangle comes
 * from printTargetRect, given the same angle, printable area and picture size as the print, so
 * layout and drawing are held against each other. Three scales meet here: picture pixels, printer
 * pixels and rendered pixels, with toPage leading from the second to the third. A separate test
 * without the fixture checks that an output file that cannot be created surfaces as an AppError.
 */
#include "output/PagePrinter.h"
#include "output/PrintLayout.h"
#include "platform/AppError.h"
#include "qt/platform/QtImage.h"
#include "qt/platform/QtPrinter.h"

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QPrinter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace pravelo {
namespace {

constexpr int renderDpi = 50;

// Four colours, one per quadrant, so a picture drawn turned, mirrored or misplaced shows.
const QColor quadrantColours[2][2] = {{Qt::red, Qt::green}, {Qt::blue, Qt::yellow}};

// The right and lower parts take what the halving leaves over, so odd sizes are covered too: a
// width of 45 splits into 22 and 23. The QImage constructor leaves its pixels uninitialised, so a
// gap would show stray colours.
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
    // The quadrant colours and white differ from one another by 255 in at least one channel, so 40
    // absorbs smoothing without mistaking one for another.
    constexpr int tolerance = 40;
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

std::string describe(const QColor &colour) {
    return colour.name().toStdString();
}

class PagePrinterTest : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        if (QStandardPaths::findExecutable("pdftoppm").isEmpty())
            GTEST_SKIP() << "pdftoppm (poppler-utils) is not installed";
    }

    QImage render(const QString &pdf) const {
        QProcess process;
        process.start("pdftoppm",
                      {"-r", QString::number(renderDpi), "-png", "-singlefile", pdf, m_dir.filePath("page")});
        // Also false when the program could not be started; the null image then fails the caller's
        // assertion.
        if (!process.waitForFinished(60000) || process.exitCode() != 0)
            return QImage();
        return QImage(m_dir.filePath("page.png"));
    }

    QTemporaryDir m_dir;
};

TEST_P(PagePrinterTest, PictureLandsInTheLayoutRectangle) {
    const int angle = GetParam();
    // At 270 the picture is handed over as 90x160 and its quadrants are still expected in their
    // original places, so printing must not turn the pixels again.
    const bool upright = angle % 180 != 0;
    const QImage picture = quadrants(upright ? QSize(90, 160) : QSize(160, 90));
    QtPrinter qtPrinter;
    QPrinter &printer = qtPrinter.printer();
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(m_dir.filePath("out.pdf"));
    const int resolution = printer.resolution();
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
        // The rectangle counts from the corner of the printable area, the rendering from the
        // corner of the paper, hence the added left and top. At 1200 dots per inch, 2400 printer
        // pixels from the paper's edge become rendered column 100.
        return QPoint(static_cast<int>((printable.left() + x) * renderDpi / resolution),
                      static_cast<int>((printable.top() + y) * renderDpi / resolution));
    };
    // Three rendered pixels inside each corner show that corner's colour, three outside each edge is blank.
    const double step = 3.0 * resolution / renderDpi;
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
    // Taken at the middle of each edge, so a picture that is too large or shifted sideways, up or
    // down colours at least one of them.
    const QPoint outside[] = {toPage(rect.left - step, middleY), toPage(rect.right + step, middleY),
                              toPage(middleX, rect.top - step), toPage(middleX, rect.bottom + step)};
    for (const QPoint &at : outside) {
        SCOPED_TRACE(::testing::Message() << "outside at " << at.x() << "," << at.y());
        EXPECT_TRUE(near(page.pixelColor(at), Qt::white)) << describe(page.pixelColor(at));
    }
}

INSTANTIATE_TEST_SUITE_P(Angles, PagePrinterTest, ::testing::Values(0, 270),
                         [](const ::testing::TestParamInfo<int> &info) {
                             // Gives Angle0 and Angle270; googletest wants plain alphanumeric
                             // names here.
                             return "Angle" + std::to_string(info.param);
                         });

TEST(PagePrinter, OutputThatCannotBeCreatedIsAnError) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QtPrinter printer;
    printer.printer().setOutputFormat(QPrinter::PdfFormat);
    // The folder is not created, so the file cannot be opened for writing.
    printer.printer().setOutputFileName(dir.filePath("missing/out.pdf"));
    try {
        printPicture(printer, imageFromQImage(quadrants({160, 90})), 0);
        FAIL() << "printing into a missing folder succeeded";
    } catch (const AppError &error) {
        EXPECT_NE(
            error.message().find(QDir::toNativeSeparators(dir.filePath("missing/out.pdf")).toStdString()),
            std::string::npos)
            << error.message();
    }
}

} // namespace
} // namespace pravelo
