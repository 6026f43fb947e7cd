/*
 * Checks how a monitor is found in a picture of the whole desktop, how it is cut out at its own
 * size, and which picture files count as scratch. A rectangle like the one monitorArea returns is
 * what cutMonitor takes as its source area. The scratch check works on real files in temporary
 * folders, so the order in which they are made and their times matter.
 */
#include "qt/platform/wayland/PortalPicture.h"
#include "qt/platform/QtImage.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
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
    // Expected areas are the layout scaled by picture size over bounding box size, counted from
    // the box's top left corner. The mixed box is 3200x1080, so a 6400x2160 picture doubles x 1920
    // to 3840 and width 1280 to 2560. A box starting at x -1280 puts that monitor at x 0.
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

TEST(PortalPicture, CutMonitorGivesTheMonitorsOwnSize) {
    // A picture at scale 2 of a scale 1 monitor whose pixels are 2x2 blocks: cut back to its own size.
    QImage desktop(8, 4, QImage::Format_ARGB32);
    desktop.fill(Qt::black);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            desktop.setPixel(x, y, (x / 2 + y / 2) % 2 ? qRgb(255, 0, 0) : qRgb(0, 0, 255));
    // The first green pixel right of the left monitor: it would show up in the first cut if the
    // area reached one column too far, and it marks the origin of the second cut.
    desktop.setPixel(4, 0, qRgb(0, 255, 0));
    Image cut;
    cutMonitor(desktop, QRect(0, 0, 4, 4), QSize(2, 2), cut);
    const QImage own = toQImage(cut);
    EXPECT_EQ(own.format(), QImage::Format_BGR888);
    EXPECT_EQ(own.size(), QSize(2, 2));
    EXPECT_EQ(own.pixel(0, 0), qRgb(0, 0, 255));
    EXPECT_EQ(own.pixel(1, 0), qRgb(255, 0, 0));
    // The same Image is passed again, so this 4x4 result has to replace the 2x2 one. Source and
    // target sizes match here, so nothing is scaled.
    cutMonitor(desktop, QRect(4, 0, 4, 4), QSize(4, 4), cut);
    const QImage same = toQImage(cut);
    EXPECT_EQ(same.size(), QSize(4, 4));
    EXPECT_EQ(same.pixel(0, 0), qRgb(0, 255, 0));
}

TEST(PortalPicture, OnlyTheServicesFreshFileInATemporaryFolderCountsAsScratch) {
    QTemporaryDir temporary;
    QTemporaryDir pictures;
    ASSERT_TRUE(temporary.isValid() && pictures.isValid());
    // Taken before the files are made, so that they count as written after the request.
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
    // The link is fresh and sits directly in the temporary folder, so only its being a link to a
    // file elsewhere can rule it out.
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
