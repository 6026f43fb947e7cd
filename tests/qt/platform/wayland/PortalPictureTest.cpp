#include "qt/platform/wayland/PortalPicture.h"
#include "qt/platform/QtImage.h"
#include "qt/support/SamePicture.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sys/stat.h>
#include <utime.h>

using namespace pravelo;

TEST(PortalPicture, MonitorAreaScalesTheLogicalLayoutToThePicture) {
    struct Row {
        const char *name;
        std::vector<QRect> layout;
        std::size_t index;
        QSize picture;
        QRect expected;
    };
    const std::vector<QRect> sideBySide{QRect(0, 0, 1920, 1080), QRect(1920, 0, 1600, 900)};
    // Scale 1 next to scale 2: the portal gives the whole layout at scale 2.
    const std::vector<QRect> mixed{QRect(0, 0, 1920, 1080), QRect(1920, 0, 1280, 720)};
    const Row rows[] = {
        {"second monitor at scale 1", sideBySide, 1, QSize(3520, 1080), QRect(1920, 0, 1600, 900)},
        {"first monitor at scale 1", sideBySide, 0, QSize(3520, 1080), QRect(0, 0, 1920, 1080)},
        {"scale 2 monitor in a scale 2 picture", mixed, 1, QSize(6400, 2160), QRect(3840, 0, 2560, 1440)},
        {"scale 1 monitor in a scale 2 picture", mixed, 0, QSize(6400, 2160), QRect(0, 0, 3840, 2160)},
        {"layout not starting at 0,0",
         {QRect(-1280, 200, 1280, 1024), QRect(0, 0, 1920, 1080)},
         0,
         QSize(3200, 1224),
         QRect(0, 200, 1280, 1024)},
        {"fractional scale rounds the edges", sideBySide, 1, QSize(5280, 1620), QRect(2880, 0, 2400, 1350)},
        {"index past the list", sideBySide, 2, QSize(3520, 1080), QRect()},
        {"empty picture", sideBySide, 0, QSize(), QRect()},
        {"no monitors", {}, 0, QSize(100, 100), QRect()},
    };
    for (const Row &row : rows)
        EXPECT_EQ(monitorArea(row.layout, row.index, row.picture), row.expected) << row.name;
}

namespace {

// A desktop picture whose pixels all differ from their neighbours.
QImage noisyDesktop(QSize size) {
    QImage desktop(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            desktop.setPixel(x, y,
                             qRgb((x * 37 + y * 11) % 256, (x * 5 + y * 71) % 256, (x * y * 3 + 7) % 256));
    return desktop;
}

// Each n x n block of `area`, counted from its top-left corner, to its mean: what an exact cut gives.
QImage blockMeans(const QImage &desktop, const QRect &area, int n) {
    QImage own(area.size() / n, QImage::Format_RGB32);
    for (int y = 0; y < own.height(); ++y)
        for (int x = 0; x < own.width(); ++x) {
            int r = 0, g = 0, b = 0;
            for (int dy = 0; dy < n; ++dy)
                for (int dx = 0; dx < n; ++dx) {
                    const QRgb p = desktop.pixel(area.x() + x * n + dx, area.y() + y * n + dy);
                    r += qRed(p);
                    g += qGreen(p);
                    b += qBlue(p);
                }
            const int count = n * n;
            own.setPixel(x, y,
                         qRgb((r + count / 2) / count, (g + count / 2) / count, (b + count / 2) / count));
        }
    return own;
}

// A scale 1 output drawn into a scale n picture by repeating each pixel as an n x n block.
QImage repeated(const QImage &own, int n) {
    return own.scaled(own.size() * n, Qt::IgnoreAspectRatio, Qt::FastTransformation);
}

} // namespace

TEST(PortalPicture, CutMonitorBringsWholeBlocksDownWithNoOffset) {
    const QImage desktop = noisyDesktop(QSize(41, 27));
    const QImage own = noisyDesktop(QSize(9, 6));
    QImage drawn = desktop.copy();
    {
        // A scale 1 output of 9x6 drawn at scale 2 at 3,5 (odd, so a cut off by one pixel shows).
        QPainter painter(&drawn);
        painter.drawImage(3, 5, repeated(own, 2));
    }
    struct Row {
        const char *name;
        const QImage &picture;
        QRect area;
        QSize ownSize;
        QImage expected;
    };
    const Row rows[] = {
        {"output at the picture's scale: copied as it is", desktop, QRect(5, 3, 10, 7), QSize(10, 7),
         desktop.copy(5, 3, 10, 7)},
        {"scale 1 output in a scale 2 picture: each block back to its pixel", drawn, QRect(3, 5, 18, 12),
         QSize(9, 6), own},
        {"blocks of different pixels: their mean, counted from the area's corner", desktop,
         QRect(1, 1, 20, 14), QSize(10, 7), blockMeans(desktop, QRect(1, 1, 20, 14), 2)},
        {"scale 1 output in a scale 3 picture", desktop, QRect(2, 0, 39, 27), QSize(13, 9),
         blockMeans(desktop, QRect(2, 0, 39, 27), 3)},
    };
    for (const Row &row : rows) {
        Image cut;
        cutMonitor(row.picture, row.area, row.ownSize, cut);
        EXPECT_TRUE(pravelo::testing::samePicture(toQImage(cut), row.expected, row.name));
    }
}

TEST(PortalPicture, CutMonitorScalesOtherRatiosToTheOwnSize) {
    // Red counts columns and green rows, kXStep and kYStep levels each: a cut pixel's colour tells which
    // spot of the desktop it shows, and smooth scaling of such a ramp keeps it (the mean of a ramp over a
    // box is its value at the box's centre).
    constexpr int kXStep = 6;
    constexpr int kYStep = 8;
    QImage desktop(QSize(40, 30), QImage::Format_RGB32);
    for (int y = 0; y < desktop.height(); ++y)
        for (int x = 0; x < desktop.width(); ++x)
            desktop.setPixel(x, y, qRgb(x * kXStep, y * kYStep, 128));
    struct Row {
        const char *name;
        QRect area;
        QSize ownSize;
    };
    // Never exact, but each pixel within half a step of the spot it stands for: a cut shifted by one
    // pixel, mirrored or scaled from another area is off by a step or more.
    const Row rows[] = {
        {"scale 1.5 output in a scale 2 picture", QRect(0, 0, 32, 24), QSize(24, 18)},
        {"scale 1.5 output away from the corner", QRect(5, 3, 30, 24), QSize(20, 16)},
        {"scale 2 output in a scale 1 picture", QRect(4, 2, 10, 8), QSize(20, 16)},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Image cut;
        cutMonitor(desktop, row.area, row.ownSize, cut);
        const QImage picture = toQImage(cut);
        ASSERT_EQ(picture.size(), row.ownSize);
        const double xScale = double(row.area.width()) / row.ownSize.width();
        const double yScale = double(row.area.height()) / row.ownSize.height();
        // Near the edges a scale up has no neighbour beyond the area to blend with.
        const auto spot = [](double centre, int first, int size) {
            return std::clamp(centre, double(first), double(first + size - 1));
        };
        int wrong = 0;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x) {
                const double sourceX =
                    spot(row.area.x() + (x + 0.5) * xScale - 0.5, row.area.x(), row.area.width());
                const double sourceY =
                    spot(row.area.y() + (y + 0.5) * yScale - 0.5, row.area.y(), row.area.height());
                const QRgb pixel = picture.pixel(x, y);
                if (std::abs(qRed(pixel) - sourceX * kXStep) > kXStep / 2.0 ||
                    std::abs(qGreen(pixel) - sourceY * kYStep) > kYStep / 2.0 || qBlue(pixel) != 128) {
                    if (wrong++ < 5)
                        ADD_FAILURE()
                            << "pixel " << x << "," << y << " is (" << qRed(pixel) << ", " << qGreen(pixel)
                            << ", " << qBlue(pixel) << "), the desktop's spot " << sourceX << "," << sourceY
                            << " is (" << sourceX * kXStep << ", " << sourceY * kYStep << ", 128)";
                }
            }
        EXPECT_EQ(wrong, 0);
    }
}

TEST(PortalPicture, OnlyTheServicesFreshFileInATemporaryFolderCountsAsScratch) {
    QTemporaryDir temporary;
    QTemporaryDir pictures;
    ASSERT_TRUE(temporary.isValid() && pictures.isValid());
    const QDateTime start = QDateTime::currentDateTime();
    const auto make = [](const QString &path) {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
    };
    const QString fresh = temporary.filePath("out.png");
    make(fresh);
    const QString kept = pictures.filePath("Screenshot.png");
    make(kept);
    const QString old = temporary.filePath("old.png");
    make(old);
    const utimbuf longAgo{1000000000, 1000000000};
    ASSERT_EQ(::utime(QFile::encodeName(old).constData(), &longAgo), 0);
    const QString link = temporary.filePath("link.png");
    ASSERT_TRUE(QFile::link(kept, link));
    const QString nested = temporary.filePath("sub/out.png");
    ASSERT_TRUE(QDir(temporary.path()).mkdir("sub"));
    make(nested);

    const QStringList folders{temporary.path()};
    struct Row {
        const char *name;
        QString path;
        bool scratch;
    };
    const Row rows[] = {
        {"fresh file directly in the temporary folder", fresh, true},
        {"picture saved in the user's folder", kept, false},
        {"file older than the request", old, false},
        {"link to a user's picture", link, false},
        {"file in a folder below the temporary one", nested, false},
        {"missing file", temporary.filePath("gone.png"), false},
        {"the temporary folder itself", temporary.path(), false},
    };
    for (const Row &row : rows)
        EXPECT_EQ(isServiceScratchFile(QFileInfo(row.path), folders, start), row.scratch) << row.name;
}
