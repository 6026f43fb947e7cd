/*
 * Turns pictures whose pixels encode their own coordinates, so a wrong result shows as a pixel
 * that came from the wrong place. Quarter turns are checked against an index mapping and against
 * the general loop, and the general loop against double arithmetic. Turning in bands must give the
 * same picture as turning in one go. The remaining tests cover the result's size, when a
 * destination's buffer may be reused or must be replaced, and which inputs are refused.
 */
#include "imaging/URotateImage.h"
#include "base/AppError.h"
#include "imaging/RotateKernels.h"
#include "support/SamePicture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <thread>

namespace pravelo {
namespace {

using detail::RotatePath;
using testing::samePicture;

// Every pixel tells where it came from, and none is black.
std::uint32_t sourceColour(int x, int y) {
    // Blue and green take the low eight bits of x and y, and red the next three bits of each, so
    // colours are unique up to 2048 a side. The fixed 0x80 in red keeps every pixel from being
    // black. Pixel (1919, 1079) gives blue 0x7F, green 0x37 and red 0x80 | 7 | 4 << 3 = 0xA7.
    const std::uint32_t b = x & 0xff;
    const std::uint32_t g = y & 0xff;
    const std::uint32_t r = 0x80 | ((x >> 8) & 7) | (((y >> 8) & 7) << 3);
    return b | g << 8 | r << 16;
}

std::uint32_t pixelAt(const Image &image, int x, int y) {
    // Pixels lie in memory as blue, green, red. The value is packed as in sourceColour, so the two
    // compare directly.
    const std::uint8_t *p = image.row(y) + x * 3;
    return p[0] | p[1] << 8 | std::uint32_t(p[2]) << 16;
}

void fill(Image &image, std::uint32_t colour) {
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            std::uint8_t *p = image.row(y) + x * 3;
            p[0] = colour & 0xff;
            p[1] = (colour >> 8) & 0xff;
            p[2] = (colour >> 16) & 0xff;
        }
}

// `extraPadding` bytes after each row beyond the usual padding, so rows must be found by stride.
Image patterned(int w, int h, int extraPadding = 0) {
    const std::ptrdiff_t stride = Image::strideFor(w) + extraPadding;
    // The local pointer ends with this function, so it is also handed to wrap as the owner that
    // keeps the bytes alive for the picture.
    std::shared_ptr<std::uint8_t[]> bytes(new std::uint8_t[stride * h]);
    // Padding read as a pixel gives 0xEE in red, while sourceColour stays within 0x80 to 0xBF
    // there, so such a slip cannot pass for a real pixel.
    std::memset(bytes.get(), 0xEE, stride * h);
    Image image = Image::wrap(bytes.get(), w, h, stride, bytes);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const std::uint32_t c = sourceColour(x, y);
            std::uint8_t *p = image.row(y) + x * 3;
            p[0] = c & 0xff;
            p[1] = (c >> 8) & 0xff;
            p[2] = (c >> 16) & 0xff;
        }
    return image;
}

// Starts from an empty destination, so no earlier buffer plays a part, and calls the inner
// function because that one lets a test choose the path.
Image rotated(const Image &source, float angle, RotatePath path = RotatePath::Fastest) {
    Image destination;
    detail::rotateImage(source, destination, angle, path);
    return destination;
}

// Source pixel (column, row) that destination pixel (x, y) must hold after `quarter` clockwise quarter turns.
Point quarterSource(int quarter, int w, int h, int x, int y) {
    // The mapping runs backwards, from destination to source. For a 5×3 picture at 90 degrees,
    // destination (2, 0) reads source (0, 3 - 1 - 2) = (0, 0): the top-left corner has moved to
    // the top right.
    switch (quarter) {
    case 0:
        return {x, y};
    case 1:
        return {y, h - 1 - x};
    case 2:
        return {w - 1 - x, h - 1 - y};
    default:
        return {w - 1 - y, x};
    }
}

// The quarter is written out beside the angle, so the expectation does not rest on the reduction
// being tested: -90 is 3 and 450 is 1.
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
        const Image source = patterned(c.w, c.h);
        const Image result = rotated(source, c.angle);
        // An odd number of quarter turns swaps the sides.
        const Size size = c.quarter % 2 ? Size{c.h, c.w} : Size{c.w, c.h};
        EXPECT_FALSE(result.isNull());
        EXPECT_EQ(result.size(), size);
        if (result.isNull() || result.size() != size)
            continue; // the next row still runs
        // Wrong pixels are counted, not reported one by one, as a broken turn of 1920×1080 could
        // otherwise print two million failures.
        int wrong = 0;
        for (int y = 0; y < result.height(); ++y)
            for (int x = 0; x < result.width(); ++x) {
                const Point from = quarterSource(c.quarter, c.w, c.h, x, y);
                wrong += pixelAt(result, x, y) != sourceColour(from.x, from.y);
            }
        EXPECT_EQ(wrong, 0);
    }
}

// The shortcuts for quarter turns must give the general loop's bytes, also where blocks, tiles and padding
// meet odd edges.
TEST(RotateImage, QuarterTurnShortcutsEqualGeneralPath) {
    // The sizes include single rows and columns, sides just off a multiple of four or eight, and
    // two pictures longer than 64 and 128 pixels.
    const Size sizes[] = {{7, 5}, {13, 3}, {1, 9}, {9, 1},   {33, 17},  {2, 3},
                          {6, 8}, {8, 6},  {5, 7}, {11, 11}, {67, 130}, {130, 67}};
    for (const Size size : sizes)
        for (const int padding : {0, 5})
            for (const float angle : {0.0f, 90.0f, 180.0f, 270.0f}) {
                SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height) + " padding " +
                             std::to_string(padding) + " angle " + std::to_string(int(angle)));
                const Image source = patterned(size.width, size.height, padding);
                EXPECT_TRUE(samePicture(rotated(source, angle),
                                        rotated(source, angle, RotatePath::GeneralOnly), "quarter-shortcut"));
            }
}

// A band is a picture of its own to the kernels: each band must come out exactly as in the whole turn, and
// must write no row outside itself, whatever the band's height and the order or thread the bands come in.
TEST(BandedRotation, BandsInAnyOrderAndOnTwoThreadsGiveTheWholeTurn) {
    // The bands range from one row to more than some of the pictures are high. The angle 33.5
    // takes the general loop through the same test.
    const Size sizes[] = {{7, 5}, {1, 9}, {9, 1}, {33, 17}, {67, 130}, {130, 67}};
    for (const Size size : sizes)
        for (const float angle : {0.0f, 90.0f, 180.0f, 270.0f, 33.5f})
            for (const int band : {1, 3, 4, 5, 16, 17}) {
                SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height) + " angle " +
                             std::to_string(angle) + " band " + std::to_string(band));
                const Image source = patterned(size.width, size.height, 5);
                Image destination;
                // The constructor gives the destination its size, so the white fill has to come
                // after it.
                const BandedRotation turn(source, destination, angle);
                ASSERT_EQ(destination.height(), turn.height());
                fill(destination, 0xffffff);
                // The last band first, and rows outside it left alone.
                const int last = (turn.height() - 1) / band * band;
                // The last band may be short: with 130 rows and bands of 16 it starts at 129 / 16
                // * 16 = 128 and has two rows left, although 16 are asked for. The turn must stop
                // at the picture's end.
                turn.rows(last, band);
                for (int y = 0; y < last; ++y)
                    ASSERT_EQ(pixelAt(destination, 0, y), 0xffffffu) << "row " << y << " written";
                // The rest is split at a band border near the middle. With 130 rows and bands of
                // 16 that is row 64: this thread goes from 112 down to 64 while the main one goes
                // from 0 up to 48. No row belongs to both, so no lock is needed.
                std::thread lower([&] {
                    for (int y = last - band; y >= turn.height() / 2 / band * band; y -= band)
                        turn.rows(y, band);
                });
                for (int y = 0; y < turn.height() / 2 / band * band; y += band)
                    turn.rows(y, band);
                // Joined before the pixels are compared. No assertion may stand between the start
                // and this line, because leaving the test with a running thread ends the program.
                lower.join();
                EXPECT_TRUE(samePicture(destination, rotated(source, angle), "bands"));
            }
}

TEST(RotateImage, FourQuarterTurnsGiveBackTheOriginal) {
    const Image source = patterned(33, 17, 5);
    for (const float angle : {90.0f, 270.0f}) {
        SCOPED_TRACE(angle);
        // Begins as the source itself; each turn then replaces it with a new picture, so the
        // source stays intact for the comparison.
        Image image = source;
        for (int i = 0; i < 4; ++i)
            image = rotated(image, angle);
        EXPECT_TRUE(samePicture(image, source, "four-quarter-turns"));
    }
}

// The general loop steps in fixed point; it must sample what exact double arithmetic samples, except where
// the turned centre lies on (or within rounding of) a pixel border.
TEST(RotateImage, GeneralPathMatchesDoubleReference) {
    const Size sizes[] = {{100, 100}, {37, 23}, {1, 9}, {300, 7}};
    for (const Size size : sizes)
        for (const float angle : {1.0f, 30.0f, 45.0f, 60.0f, 123.4f, 200.0f, 333.3f, -45.0f, 89.9f}) {
            SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height) + " angle " +
                         std::to_string(angle));
            const int w = size.width;
            const int h = size.height;
            const Image result = rotated(patterned(w, h, 3), angle);
            EXPECT_EQ(result.size(), rotatedSize(w, h, angle));
            if (result.size() != rotatedSize(w, h, angle))
                continue; // the next row still runs
            // The reference uses the code's own sine and cosine, so what is tested is the stepping
            // and sampling, not the trigonometry.
            const detail::Turn turn = detail::turnFor(angle);
            const int W = result.width();
            const int H = result.height();
            // Within a millionth of a whole number, rounding may pick either neighbour, so a
            // difference there is not counted.
            auto nearBorder = [](double v) { return std::fabs(v - std::nearbyint(v)) < 1e-6; };
            int wrong = 0;
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x) {
                    // Measures from the centre of the destination pixel to the centre of the
                    // picture, turns that back into the source and moves it to the source's
                    // centre. Without the 0.5 the corner of the pixel would be sampled.
                    const double dx = x + 0.5 - W / 2.0;
                    const double dy = y + 0.5 - H / 2.0;
                    const double sx = dx * turn.c - dy * turn.s + w / 2.0;
                    const double sy = dx * turn.s + dy * turn.c + h / 2.0;
                    // Pixels that fall outside the source must be black. As no source pixel is, a
                    // missing one cannot be mistaken for background.
                    const bool inside = sx >= 0 && sx < w && sy >= 0 && sy < h;
                    const std::uint32_t expected =
                        inside ? sourceColour(int(std::floor(sx)), int(std::floor(sy))) : 0;
                    if (pixelAt(result, x, y) != expected && !nearBorder(sx) && !nearBorder(sy))
                        ++wrong;
                }
            EXPECT_EQ(wrong, 0);
        }
}

TEST(RotateImage, FortyFiveDegreesHasBlackCorners) {
    const Image result = rotated(patterned(100, 100), 45);
    ASSERT_EQ(result.size(), (Size{141, 141}));
    for (const Point corner : {Point{0, 0}, Point{140, 0}, Point{0, 140}, Point{140, 140}})
        EXPECT_EQ(pixelAt(result, corner.x, corner.y), 0u) << corner.x << "," << corner.y;
    EXPECT_NE(pixelAt(result, 70, 70), 0u);
    // The top-left source corner turns clockwise to the top tip of the diamond.
    EXPECT_EQ(pixelAt(result, 70, 0), sourceColour(0, 0));
}

// Sides are rounded to the nearest pixel. At 30 degrees 1920×1080 is 1920 × 0.866 + 1080 × 0.5 =
// 2202.8 wide and 1920 × 0.5 + 1080 × 0.866 = 1895.3 high, giving 2203×1895.
TEST(RotatedSize, FollowsTheTurnedBoundingBox) {
    struct Row {
        const char *name;
        int w;
        int h;
        double angle;
        Size expected;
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

// A destination of the right size, usual row layout and no other holder keeps its buffer. It is
// filled with white, which sourceColour never gives, so a pixel left unwritten would show.
TEST(RotateImage, ReusesAMatchingDestination) {
    const Image source = patterned(33, 17, 5);
    Image destination(17, 33);
    fill(destination, 0xffffff);
    const std::uint8_t *buffer = destination.bits();
    RotateImage(source, destination, 90);
    EXPECT_EQ(destination.bits(), buffer);
    EXPECT_TRUE(samePicture(destination, rotated(source, 90, RotatePath::GeneralOnly), "reused"));
}

TEST(RotateImage, ReplacesAMismatchedOrSharedDestination) {
    const Image source = patterned(33, 17);
    const Image expected = rotated(source, 90);

    // This has the source's own size, which a quarter turn does not keep.
    Image wrongSize(33, 17);
    RotateImage(source, wrongSize, 90);
    EXPECT_TRUE(samePicture(wrongSize, expected, "wrong-size"));

    // The right size with rows laid out otherwise (someone else's pixels, padded more).
    Image wrongRows = patterned(17, 33, 4);
    RotateImage(source, wrongRows, 90);
    EXPECT_TRUE(samePicture(wrongRows, expected, "wrong-rows"));
    // The usual stride shows that the buffer was replaced and not written to with its wider rows.
    EXPECT_EQ(wrongRows.stride(), Image::strideFor(17));

    // Someone else still holds the old picture: it must stay as it was.
    Image destination(17, 33);
    fill(destination, 0xffffff);
    // Copying an Image shares its pixels, so this second holder alone must force a new buffer for
    // the result.
    const Image keptByOthers = destination;
    RotateImage(source, destination, 90);
    EXPECT_TRUE(samePicture(destination, expected, "shared"));
    EXPECT_EQ(pixelAt(keptByOthers, 0, 0), 0xffffffu);
}

// A half turn keeps the size, so the destination would qualify for reuse. Writing into it would
// destroy pixels still to be read, hence the expected picture is made beforehand.
TEST(RotateImage, SourceMayBeTheDestination) {
    Image image = patterned(33, 17).copy();
    const Image expected = rotated(image, 180);
    RotateImage(image, image, 180);
    EXPECT_TRUE(samePicture(image, expected, "in-place"));
}

// The destination must give up its old pixels; a caller would otherwise take them for the result.
TEST(RotateImage, EmptySourceGivesEmptyResult) {
    Image destination(4, 4);
    RotateImage(Image(), destination, 90);
    EXPECT_TRUE(destination.isNull());
}

// The message must say that the picture is too large and name its size. An error of any other type
// passes through and fails the test.
void expectTooBig(const std::function<void()> &call, const std::string &sizeText) {
    try {
        call();
        ADD_FAILURE() << "no error";
    } catch (const AppError &e) {
        EXPECT_NE(e.message().find("大きすぎ"), std::string::npos) << e.what();
        EXPECT_NE(e.message().find(sizeText), std::string::npos) << e.what();
    }
}

TEST(RotateImage, RefusesPicturesTooBigToHold) {
    constexpr int kMax = std::numeric_limits<int>::max();
    const std::string max = std::to_string(kMax);
    // The size named is that of the source, not of the result. At 45 degrees both sides grow
    // beyond an int. At 20 degrees only the width does: 0.94 + 0.5 × 0.34 is about 1.11 times the
    // largest int, while the height stays near 0.81.
    expectTooBig([] { rotatedSize(kMax, kMax, 45); }, max + " x " + max);
    expectTooBig([] { rotatedSize(kMax, kMax / 2, 20); }, max + " x " + std::to_string(kMax / 2));

    // Untouched pages of a fresh buffer cost nothing, and the size is refused before any pixel is read.
    const Image wide(90'000'000, 1);
    // If this allocation failed, the source would count as empty and give an empty result, not the
    // error expected below.
    ASSERT_FALSE(wide.isNull());
    Image destination;
    expectTooBig([&] { RotateImage(wide, destination, 0); }, "90000000 x 1");
    expectTooBig([&] { RotateImage(wide, destination, 90); }, "90000000 x 1");
}

// Both values are tried because a check for NaN alone would let infinity through.
TEST(RotateImage, RefusesAnAngleThatIsNotANumber) {
    Image destination;
    EXPECT_THROW(RotateImage(patterned(3, 3), destination, std::numeric_limits<float>::quiet_NaN()),
                 AppError);
    EXPECT_THROW(RotateImage(patterned(3, 3), destination, std::numeric_limits<float>::infinity()), AppError);
}

} // namespace
} // namespace pravelo
