/*
 * Checks picture turning against independent references: a position formula for quarter turns, the
 * general loop for the shortcuts, and double arithmetic for free angles. Sources come from
 * patterned, whose colours encode their own column and row, so a result pixel can be matched to
 * the place it was taken from. Tests about pixel content mostly go through rotated, which starts
 * from a null destination, while those on buffer reuse, sharing and refusal call RotateImage with
 * a destination they prepared. The banded test compares its result with the same whole turn.
 */
#include "imaging/URotateImage.h"
#include "imaging/RotateKernels.h"
#include "platform/AppError.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <thread>

namespace pravelo {
namespace {

using detail::RotatePath;

// Every pixel tells where it came from, and none is black.
quint32 sourceColour(int x, int y) {
    // Blue and green hold the low eight bits of x and y. Pixel (300, 5) gives blue 44, green 5 and
    // red 0x81, so 0x81052C.
    const quint32 b = x & 0xff;
    const quint32 g = y & 0xff;
    // Bits 8 to 10 of both coordinates go here, which keeps colours distinct for coordinates below
    // 2048. The fixed 0x80 rules out black, the colour expected outside the source, and bit 6
    // stays clear, so white cannot occur either.
    const quint32 r = 0x80 | ((x >> 8) & 7) | (((y >> 8) & 7) << 3);
    return b | g << 8 | r << 16;
}

// Packs the bytes in the same order as sourceColour, so the two can be compared directly. It
// assumes three bytes per pixel and does no bounds check, so callers confirm format and size
// first.
quint32 pixelAt(const QImage &image, int x, int y) {
    const uchar *p = image.constScanLine(y) + x * 3;
    return p[0] | p[1] << 8 | quint32(p[2]) << 16;
}

// BGR888 with `extraPadding` bytes after each row beyond what Qt pads, so rows must be found by stride.
QImage patterned(int w, int h, int extraPadding = 0) {
    // Rounds the row up to four bytes, then adds the extra. Width 7 needs 21 bytes, which become
    // 24, and 29 with an extra 5, a stride that is no longer a multiple of four.
    const qsizetype stride = (qsizetype(w) * 3 + 3) / 4 * 4 + extraPadding;
    uchar *bytes = new uchar[stride * h];
    // The filler shows up if padding is taken for pixels: 0xEE has bit 6 set, which the red byte
    // of sourceColour does not.
    std::memset(bytes, 0xEE, stride * h);
    // From here the buffer belongs to the image. The cleanup function frees it when the last
    // QImage sharing it goes, so returning by value is enough.
    QImage image(
        bytes, w, h, stride, QImage::Format_BGR888, [](void *p) { delete[] static_cast<uchar *>(p); }, bytes);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const quint32 c = sourceColour(x, y);
            uchar *p = bytes + y * stride + x * 3;
            p[0] = c & 0xff;
            p[1] = (c >> 8) & 0xff;
            p[2] = (c >> 16) & 0xff;
        }
    return image;
}

// Compares width * 3 bytes per row and so ignores padding, which lets images of different stride
// be equal. Size and format must agree first, otherwise the row reads could run past the smaller
// image.
bool samePixels(const QImage &a, const QImage &b) {
    if (a.size() != b.size() || a.format() != b.format())
        return false;
    for (int y = 0; y < a.height(); ++y)
        if (std::memcmp(a.constScanLine(y), b.constScanLine(y), size_t(a.width()) * 3) != 0)
            return false;
    return true;
}

// The null destination forces a new buffer on each call, so results used as references do not
// depend on earlier pixels.
QImage rotated(const QImage &source, float angle, RotatePath path = RotatePath::Fastest) {
    QImage destination;
    detail::rotateImage(source, destination, angle, path);
    return destination;
}

// Source pixel (column, row) that destination pixel (x, y) must hold after `quarter` clockwise quarter turns.
QPoint quarterSource(int quarter, int w, int h, int x, int y) {
    switch (quarter) {
    case 0:
        return {x, y};
    case 1:
        // In a 5x3 source, destination (2, 0) reads (0, 3 - 1 - 2) = (0, 0): the top-left pixel
        // lands at the top right of the 3x5 result.
        return {y, h - 1 - x};
    case 2:
        return {w - 1 - x, h - 1 - y};
    default:
        // In a 5x3 source, destination (0, 4) reads (5 - 1 - 4, 0) = (0, 0): the top-left pixel
        // lands at the bottom left.
        return {w - 1 - y, x};
    }
}

// w and h are the source size. quarter is the expected count of clockwise quarter turns once full
// turns are taken off, from 0 to 3: 450 gives 1 and -90 gives 3.
struct QuarterCase {
    const char *name;
    int w;
    int h;
    float angle;
    int quarter;
};

TEST(RotateImage, QuarterTurnsMovePixelsExactly) {
    const QuarterCase cases[] = {
        {"0 is an exact copy", 5, 3, 0, 0},
        {"90: top edge becomes right edge", 1920, 1080, 90, 1},
        {"180: picture upside down, nothing lost", 1920, 1080, 180, 2},
        {"270: top edge becomes left edge", 1920, 1080, 270, 3},
        {"-90 is 270", 13, 3, -90, 3},
        {"450 is 90", 7, 5, 450, 1},
        {"-180 is 180", 33, 17, -180, 2},
        {"720 is 0", 7, 5, 720, 0},
        {"single column at 90", 1, 9, 90, 1},
        {"single row at 270", 9, 1, 270, 3},
        {"single pixel at 180", 1, 1, 180, 2},
        {"width past the last whole block at 90", 10, 7, 90, 1},
        {"width past the last whole block at 270", 10, 7, 270, 3},
    };
    for (const QuarterCase &c : cases) {
        SCOPED_TRACE(c.name);
        const QImage source = patterned(c.w, c.h);
        const QImage result = rotated(source, c.angle);
        // An odd number of quarter turns swaps the sides: 1920x1080 becomes 1080x1920 at 90 and
        // 270.
        const QSize size = c.quarter % 2 ? QSize(c.h, c.w) : QSize(c.w, c.h);
        EXPECT_EQ(result.format(), QImage::Format_BGR888);
        EXPECT_EQ(result.size(), size);
        if (result.format() != QImage::Format_BGR888 || result.size() != size)
            continue; // the next row still runs
        // Mismatches are counted and checked once. An expectation per pixel could print over two
        // million failures for a 1920x1080 row.
        int wrong = 0;
        for (int y = 0; y < result.height(); ++y)
            for (int x = 0; x < result.width(); ++x) {
                const QPoint from = quarterSource(c.quarter, c.w, c.h, x, y);
                wrong += pixelAt(result, x, y) != sourceColour(from.x(), from.y());
            }
        EXPECT_EQ(wrong, 0);
    }
}

// The shortcuts for quarter turns must give the general loop's bytes, also where blocks, tiles and padding
// meet odd edges.
TEST(RotateImage, QuarterTurnShortcutsEqualGeneralPath) {
    const QSize sizes[] = {{7, 5}, {13, 3}, {1, 9}, {9, 1},   {33, 17},  {2, 3},
                           {6, 8}, {8, 6},  {5, 7}, {11, 11}, {67, 130}, {130, 67}};
    for (const QSize size : sizes)
        for (const int padding : {0, 5})
            for (const float angle : {0.0f, 90.0f, 180.0f, 270.0f}) {
                SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()) +
                             " padding " + std::to_string(padding) + " angle " + std::to_string(int(angle)));
                const QImage source = patterned(size.width(), size.height(), padding);
                // Only the source carries the extra padding. Both destinations are allocated by
                // the rotation, so a difference here comes from the path taken.
                EXPECT_TRUE(
                    samePixels(rotated(source, angle), rotated(source, angle, RotatePath::GeneralOnly)));
            }
}

// A band is a picture of its own to the kernels: each band must come out exactly as in the whole turn, and
// must write no row outside itself, whatever the band's height and the order or thread the bands come in.
TEST(BandedRotation, BandsInAnyOrderAndOnTwoThreadsGiveTheWholeTurn) {
    const QSize sizes[] = {{7, 5}, {1, 9}, {9, 1}, {33, 17}, {67, 130}, {130, 67}};
    for (const QSize size : sizes)
        for (const float angle : {0.0f, 90.0f, 180.0f, 270.0f, 33.5f})
            for (const int band : {1, 3, 4, 5, 16, 17}) {
                SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()) + " angle " +
                             std::to_string(angle) + " band " + std::to_string(band));
                const QImage source = patterned(size.width(), size.height(), 5);
                QImage destination;
                // Constructing the turn is what gives the null destination its size, so the height
                // check and the white fill have to come after it.
                const BandedRotation turn(source, destination, angle);
                ASSERT_EQ(destination.height(), turn.height());
                destination.fill(Qt::white);
                // The last band first, and rows outside it left alone.
                const int last = (turn.height() - 1) / band * band;
                // The last band may ask for more rows than are left. With height 130 and band 16
                // it starts at 128 and asks for 16 where 2 remain.
                turn.rows(last, band);
                for (int y = 0; y < last; ++y)
                    ASSERT_EQ(pixelAt(destination, 0, y), 0xffffffu) << "row " << y << " written";
                // The two loops meet at the band boundary at or below half the height, so no row
                // is written by both. With height 130 and band 16 this thread takes 112 down to
                // 64, the main thread takes 0 to 48, and 128 is already done.
                std::thread lower([&] {
                    for (int y = last - band; y >= turn.height() / 2 / band * band; y -= band)
                        turn.rows(y, band);
                });
                for (int y = 0; y < turn.height() / 2 / band * band; y += band)
                    turn.rows(y, band);
                // The comparison must wait for the other thread's rows, and a std::thread
                // destroyed while still joinable ends the process.
                lower.join();
                EXPECT_TRUE(samePixels(destination, rotated(source, angle)));
            }
}

// Each turn after the first reads the result of the one before, so the sides go from 33x17 to
// 17x33 and back twice, and a pixel lost on the way cannot return.
TEST(RotateImage, FourQuarterTurnsGiveBackTheOriginal) {
    const QImage source = patterned(33, 17, 5);
    for (const float angle : {90.0f, 270.0f}) {
        SCOPED_TRACE(angle);
        QImage image = source;
        for (int i = 0; i < 4; ++i)
            image = rotated(image, angle);
        EXPECT_TRUE(samePixels(image, source.convertToFormat(QImage::Format_BGR888)));
    }
}

// The general loop steps in fixed point; it must sample what exact double arithmetic samples, except where
// the turned centre lies on (or within rounding of) a pixel border.
TEST(RotateImage, GeneralPathMatchesDoubleReference) {
    const QSize sizes[] = {{100, 100}, {37, 23}, {1, 9}, {300, 7}};
    for (const QSize size : sizes)
        for (const float angle : {1.0f, 30.0f, 45.0f, 60.0f, 123.4f, 200.0f, 333.3f, -45.0f, 89.9f}) {
            SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()) + " angle " +
                         std::to_string(angle));
            const int w = size.width();
            const int h = size.height();
            const QImage result = rotated(patterned(w, h, 3), angle);
            EXPECT_EQ(result.size(), rotatedSize(w, h, angle));
            if (result.size() != rotatedSize(w, h, angle))
                continue; // the next row still runs
            const detail::Turn turn = detail::turnFor(angle);
            const int W = result.width();
            const int H = result.height();
            // On a border the last rounding step decides which neighbour is sampled. For 100x100
            // at 45 degrees, destination (70, 70) is the exact centre of 141x141 and maps to (50,
            // 50), where four pixels meet.
            auto nearBorder = [](double v) { return std::fabs(v - std::nearbyint(v)) < 1e-6; };
            int wrong = 0;
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x) {
                    // The offset runs from the centre of the result to the centre of the pixel,
                    // hence the 0.5. It is then turned back and added to the centre of the source.
                    const double dx = x + 0.5 - W / 2.0;
                    const double dy = y + 0.5 - H / 2.0;
                    const double sx = dx * turn.c - dy * turn.s + w / 2.0;
                    const double sy = dx * turn.s + dy * turn.c + h / 2.0;
                    // The range is half open: a coordinate equal to w or h is already outside, and
                    // the expected pixel there is black.
                    const bool inside = sx >= 0 && sx < w && sy >= 0 && sy < h;
                    const quint32 expected =
                        inside ? sourceColour(int(std::floor(sx)), int(std::floor(sy))) : 0;
                    if (pixelAt(result, x, y) != expected && !nearBorder(sx) && !nearBorder(sy))
                        ++wrong;
                }
            EXPECT_EQ(wrong, 0);
        }
}

TEST(RotateImage, FortyFiveDegreesHasBlackCorners) {
    const QImage result = rotated(patterned(100, 100), 45);
    // Stops the test on a wrong size, because the fixed coordinates below would read outside a
    // smaller result.
    ASSERT_EQ(result.size(), QSize(141, 141));
    for (const QPoint corner : {QPoint(0, 0), QPoint(140, 0), QPoint(0, 140), QPoint(140, 140)})
        EXPECT_EQ(pixelAt(result, corner.x(), corner.y()), 0u) << corner.x() << "," << corner.y();
    // The centre falls where four source pixels meet, so only the absence of black is required,
    // not a particular colour.
    EXPECT_NE(pixelAt(result, 70, 70), 0u);
    // The top-left source corner turns clockwise to the top tip of the diamond.
    EXPECT_EQ(pixelAt(result, 70, 0), sourceColour(0, 0));
}

// Sides are rounded to the nearest pixel. At 30 degrees, 1920x1080 gives 1662.8 + 540 = 2202.8, so
// 2203 wide, and 960 + 935.3 = 1895.3, so 1895 high.
TEST(RotatedSize, FollowsTheTurnedBoundingBox) {
    struct Row {
        const char *name;
        int w;
        int h;
        double angle;
        QSize expected;
    } rows[] = {
        {"unturned", 5, 3, 0, {5, 3}},
        {"quarter turn swaps sides exactly", 1920, 1080, 90, {1080, 1920}},
        {"half turn keeps sides", 1920, 1080, 180, {1920, 1080}},
        {"three quarters swap sides", 1920, 1080, 270, {1080, 1920}},
        {"negative quarter turn", 1920, 1080, -90, {1080, 1920}},
        {"more than a full turn", 1920, 1080, 450, {1080, 1920}},
        {"141.42 rounds down", 100, 100, 45, {141, 141}},
        {"30 degrees", 1920, 1080, 30, {2203, 1895}},
        {"single pixel at 45 still one pixel", 1, 1, 45, {1, 1}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(rotatedSize(row.w, row.h, row.angle), row.expected);
    }
}

// The pattern is opaque, so the conversions, the premultiplied one included, keep its colours, and
// the results must equal those of the BGR888 source. 90 and 33 degrees cover a quarter turn and a
// free angle.
TEST(RotateImage, OtherSourceFormatsAreConverted) {
    const QImage reference = patterned(13, 7);
    const QImage expected = rotated(reference, 90);
    for (const QImage::Format format :
         {QImage::Format_RGB32, QImage::Format_ARGB32, QImage::Format_ARGB32_Premultiplied,
          QImage::Format_RGB888, QImage::Format_RGBX8888}) {
        SCOPED_TRACE(format);
        const QImage source = reference.convertToFormat(format);
        EXPECT_TRUE(samePixels(rotated(source, 90), expected));
        EXPECT_TRUE(samePixels(rotated(source, 33, RotatePath::Fastest), rotated(reference, 33)));
    }
}

TEST(RotateImage, ReusesAMatchingDestination) {
    const QImage source = patterned(33, 17, 5);
    // 17x33 in BGR888 is exactly what a 33x17 source needs at 90 degrees, so this buffer can be
    // kept.
    QImage destination(17, 33, QImage::Format_BGR888);
    destination.fill(Qt::white);
    const uchar *buffer = destination.constBits();
    RotateImage(source, destination, 90);
    // An unchanged address shows that the buffer was written in place and not replaced.
    EXPECT_EQ(destination.constBits(), buffer);
    EXPECT_TRUE(samePixels(destination, rotated(source, 90, RotatePath::GeneralOnly)));
}

TEST(RotateImage, ReplacesAMismatchedOrSharedDestination) {
    const QImage source = patterned(33, 17);
    const QImage expected = rotated(source, 90);

    QImage wrongSize(33, 17, QImage::Format_BGR888);
    RotateImage(source, wrongSize, 90);
    EXPECT_TRUE(samePixels(wrongSize, expected));

    QImage wrongFormat(17, 33, QImage::Format_RGB32);
    RotateImage(source, wrongFormat, 90);
    EXPECT_TRUE(samePixels(wrongFormat, expected));

    // Someone else still holds the old picture: it must stay as it was.
    QImage destination(17, 33, QImage::Format_BGR888);
    destination.fill(Qt::white);
    // This copy shares the pixels with destination, so writing in place would change both. The
    // white pixel checked at the end shows that the rotation left the shared buffer alone.
    const QImage keptByOthers = destination;
    RotateImage(source, destination, 90);
    EXPECT_TRUE(samePixels(destination, expected));
    EXPECT_EQ(pixelAt(keptByOthers, 0, 0), 0xffffffu);
}

TEST(RotateImage, SourceMayBeTheDestination) {
    QImage image = patterned(33, 17).copy();
    // The expected picture has to be made before the call that overwrites its source. 180 degrees
    // keeps size and format, so the source's own buffer looks like a matching destination, and
    // filling it directly would overwrite pixels still to be read.
    const QImage expected = rotated(image, 180);
    RotateImage(image, image, 180);
    EXPECT_TRUE(samePixels(image, expected));
}

// The old 4x4 picture must not survive, or a caller would take it for the result.
TEST(RotateImage, EmptySourceGivesEmptyResult) {
    QImage destination(4, 4, QImage::Format_BGR888);
    RotateImage(QImage(), destination, 90);
    EXPECT_TRUE(destination.isNull());
}

// Passes only if the call throws AppError with a message holding both the too-big wording and the
// given size, which is that of the source, not of the result.
void expectTooBig(const std::function<void()> &call, const QString &sizeText) {
    try {
        call();
        ADD_FAILURE() << "no error";
    } catch (const AppError &e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("大きすぎ"))) << e.what();
        EXPECT_TRUE(e.message().contains(sizeText)) << e.what();
    }
}

TEST(RotateImage, RefusesPicturesTooBigToHold) {
    constexpr int kMax = std::numeric_limits<int>::max();
    // Each side would be about 3,037 million pixels, beyond the int maximum of 2,147,483,647.
    expectTooBig([] { rotatedSize(kMax, kMax, 45); }, QStringLiteral("%1 x %1").arg(kMax));
    // Here only the width overflows: about 2,385 million, while the height of about 1,744 million
    // would still fit.
    expectTooBig([] { rotatedSize(kMax, kMax / 2, 20); }, QStringLiteral("%1 x %2").arg(kMax).arg(kMax / 2));

    // Untouched pages of a fresh buffer cost nothing, and the size is refused before any pixel is read.
    const QImage wide(90'000'000, 1, QImage::Format_Grayscale8);
    ASSERT_FALSE(wide.isNull());
    QImage destination;
    // At 24 bits per pixel this row takes 2,160,000,000 bits, more than an int holds, while the
    // 8-bit source needs only 720,000,000.
    expectTooBig([&] { RotateImage(wide, destination, 0); }, QStringLiteral("90000000 x 1"));
    // The result would be a single column here, yet the message still has to give the source size.
    expectTooBig([&] { RotateImage(wide, destination, 90); }, QStringLiteral("90000000 x 1"));
}

TEST(RotateImage, RefusesAnAngleThatIsNotANumber) {
    QImage destination;
    EXPECT_THROW(RotateImage(patterned(3, 3), destination, std::numeric_limits<float>::quiet_NaN()),
                 AppError);
    EXPECT_THROW(RotateImage(patterned(3, 3), destination, std::numeric_limits<float>::infinity()), AppError);
}

} // namespace
} // namespace pravelo
