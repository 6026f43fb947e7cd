/*
 * Checks pictureOfOutput by giving it a small buffer of known bytes and comparing the result with
 * what Qt makes of the same bytes. shmPixelLayout first turns a wl_shm format into the layout that
 * pictureOfOutput needs. One test runs the eight output transforms with both row orders in a
 * single format, the other runs the formats with no transform.
 */
#include "qt/platform/wayland/ScreencopyPicture.h"
#include "qt/platform/QtImage.h"
#include "qt/support/SamePicture.h"

#include <QImage>
#include <QTransform>
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include <wayland-client-protocol.h>

using namespace pravelo;

namespace {

// A compositor's buffer: odd, not square, rows padded, every pixel its own colour, the fourth byte noise.
struct Buffer {
    int width = 7;
    int height = 5;
    // 28 bytes of pixels and 12 of padding make 40 a row. Code that took rows as 28 bytes would
    // read the 0xee filling as pixels. `bytes` uses this value, so it has to be declared after it.
    std::uint32_t stride = 7 * 4 + 12;
    std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(std::size_t(stride) * 5, 0xee);

    Buffer() {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                std::uint8_t *p = &bytes[std::size_t(y) * stride + std::size_t(x) * 4];
                // Byte 0 tells the column and byte 1 the row, so a misplaced pixel can be traced.
                // No value leaves the byte: the third goes from 200 down to 200 - 42 - 44 = 114.
                p[0] = std::uint8_t(10 + x * 30);
                p[1] = std::uint8_t(20 + y * 40);
                p[2] = std::uint8_t(200 - x * 7 - y * 11);
                p[3] = std::uint8_t(x * 13 + y);
            }
    }

    // The same bytes as Qt reads them in `format`.
    QImage asQImage(QImage::Format format) const {
        // A QImage built on foreign memory does not own it; copy() makes the result independent of
        // this buffer.
        return QImage(bytes.data(), width, height, int(stride), format).copy();
    }
};

// With y pointing down, a positive angle turns clockwise, which undoes the compositor's
// anticlockwise turn.
QTransform turn(int degrees) {
    return QTransform().rotate(degrees);
}

// The picture as people see the output, by Qt's own turns and mirrors: the compositor drew the layout into
// the buffer turned by the transform (90: a quarter turn anticlockwise, flipped: mirrored left to right
// first).
QImage shown(const QImage &buffer, int transform) {
    switch (transform) {
    case WL_OUTPUT_TRANSFORM_90:
        return buffer.transformed(turn(90));
    case WL_OUTPUT_TRANSFORM_180:
        return buffer.transformed(turn(180));
    case WL_OUTPUT_TRANSFORM_270:
        return buffer.transformed(turn(270));
    case WL_OUTPUT_TRANSFORM_FLIPPED:
        return buffer.mirrored(true, false);
    case WL_OUTPUT_TRANSFORM_FLIPPED_90:
        // Undone in reverse order: first the turn, then the mirror. Swapping the two would give
        // the picture of flipped 270.
        return buffer.transformed(turn(90)).mirrored(true, false);
    case WL_OUTPUT_TRANSFORM_FLIPPED_180:
        // A half turn followed by a left to right mirror equals one top to bottom mirror.
        return buffer.mirrored(false, true);
    case WL_OUTPUT_TRANSFORM_FLIPPED_270:
        return buffer.transformed(turn(270)).mirrored(true, false);
    default:
        return buffer;
    }
}

} // namespace

TEST(ScreencopyPicture, EveryTransformAndRowOrderGivesTheOutputAsShown) {
    const Buffer buffer;
    const PixelLayout layout = *shmPixelLayout(WL_SHM_FORMAT_XRGB8888);
    const QImage asQt = buffer.asQImage(QImage::Format_RGB32);
    // Indexed by the transform's value, so the order has to follow the wl_output enum, 0 to 7.
    const char *names[] = {"normal",  "90",         "180",         "270",
                           "flipped", "flipped 90", "flipped 180", "flipped 270"};
    for (int transform = 0; transform < 8; ++transform)
        for (const bool yInverted : {false, true}) {
            const std::string tag =
                std::string("transform-") + names[transform] + (yInverted ? "-y-inverted" : "");
            Image picture;
            pictureOfOutput(buffer.bytes.data(), buffer.stride, buffer.width, buffer.height, layout,
                            yInverted, transform, picture);
            // The row order is put right before the turn. After a quarter turn the same mirror
            // would act on the other axis.
            const QImage upright = yInverted ? asQt.mirrored(false, true) : asQt;
            EXPECT_TRUE(
                pravelo::testing::samePicture(toQImage(picture), shown(upright, transform), tag.c_str()));
        }
}

TEST(ScreencopyPicture, ReadsTheFormatsOfEightBitsPerColour) {
    const Buffer buffer;
    struct Row {
        const char *name;
        std::uint32_t format;
        QImage::Format qtFormat; // the same bytes as Qt names them, fourth byte ignored
    };
    // The formats name a little-endian word, so xrgb8888 lies in memory as blue, green, red. The
    // first pixel's bytes 10, 20, 200 are red 200 and blue 10 there, but red 10 and blue 200 in
    // xbgr8888.
    const Row rows[] = {
        {"xrgb8888", WL_SHM_FORMAT_XRGB8888, QImage::Format_RGB32},
        {"argb8888, alpha ignored", WL_SHM_FORMAT_ARGB8888, QImage::Format_RGB32},
        {"xbgr8888", WL_SHM_FORMAT_XBGR8888, QImage::Format_RGBX8888},
        {"abgr8888, alpha ignored", WL_SHM_FORMAT_ABGR8888, QImage::Format_RGBX8888},
    };
    for (const Row &row : rows) {
        const std::optional<PixelLayout> layout = shmPixelLayout(row.format);
        // Stops the test before an empty layout is dereferenced below.
        ASSERT_TRUE(layout) << row.name;
        Image picture;
        pictureOfOutput(buffer.bytes.data(), buffer.stride, buffer.width, buffer.height, *layout, false,
                        WL_OUTPUT_TRANSFORM_NORMAL, picture);
        EXPECT_TRUE(
            pravelo::testing::samePicture(toQImage(picture), buffer.asQImage(row.qtFormat), row.name));
    }
    EXPECT_FALSE(shmPixelLayout(WL_SHM_FORMAT_RGB565)) << "16 bits per pixel";
    // Also four bytes a pixel, so the pixel's size alone does not decide whether a format is
    // accepted.
    EXPECT_FALSE(shmPixelLayout(WL_SHM_FORMAT_XRGB2101010)) << "ten bits per colour";
}
