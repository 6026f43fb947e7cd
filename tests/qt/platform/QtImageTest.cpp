/*
 * Checks the bridge between the program's Image and Qt's QImage in both directions. Towards Qt the
 * pixels are wrapped and shared, and their buffer lives on for as long as the wrapper does; from
 * Qt they are copied into an Image of its own. The same generated picture runs through wrapping,
 * format conversion and a PNG round trip, and is compared byte by byte or pixel by pixel at the
 * end.
 */
#include "qt/platform/QtImage.h"
#include "ports/ImageEncoder.h"
#include "support/SamePicture.h"

#include <QColor>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

using namespace pravelo;
using pravelo::testing::samePixels;

namespace {

// Odd width, so rows carry padding; every pixel differs from its neighbours.
Image patterned(int w, int h) {
    Image image(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Three bytes a pixel in the order blue, green, red. Values wrap at 256; pixel (2, 1)
            // gets blue 27, green 43 and red 131.
            std::uint8_t *p = image.row(y) + x * 3;
            p[0] = std::uint8_t(x * 13 + y);     // blue
            p[1] = std::uint8_t(x * 7 + y * 29); // green
            p[2] = std::uint8_t(0x80 | (x ^ y)); // red
        }
    return image;
}

TEST(QtImage, WrapsThePixelsWithoutCopyingAndHoldsThem) {
    // Optional, so that the Image can be destroyed below while the wrapper is still in use.
    std::optional<Image> picture = patterned(7, 5);
    const std::uint8_t *bytes = picture->bits();
    const QRgb first = qRgb(picture->row(0)[2], picture->row(0)[1], picture->row(0)[0]);
    QImage wrapped = toQImage(*picture);
    EXPECT_EQ(wrapped.format(), QImage::Format_BGR888);
    EXPECT_EQ(wrapped.size(), QSize(7, 5));
    EXPECT_EQ(wrapped.bytesPerLine(), picture->stride());
    EXPECT_EQ(wrapped.constBits(), bytes);
    EXPECT_TRUE(picture->isShared()) << "a rotation must not write into pixels Qt still shows";

    picture.reset();
    EXPECT_EQ(wrapped.constBits(), bytes) << "the pixels outlive the Image";
    EXPECT_EQ(wrapped.pixel(0, 0), first);
}

TEST(QtImage, WritingThroughQtLeavesThePictureAlone) {
    Image picture = patterned(7, 5);
    // A deep copy: if it shared the buffer, the comparison would hold the pixels against
    // themselves and isShared would stay true at the end.
    const Image before = picture.copy();
    {
        QImage wrapped = toQImage(picture);
        // Writing makes the QImage detach into a buffer of its own first.
        wrapped.fill(Qt::white);
        EXPECT_NE(wrapped.constBits(), picture.bits());
    }
    EXPECT_TRUE(samePixels(picture, before));
    EXPECT_FALSE(picture.isShared()) << "the wrapper let go of the pixels";
}

TEST(QtImage, EveryFormatArrivesAsTheSameBgrBytes) {
    const Image reference = patterned(13, 7);
    const QImage bgr = toQImage(reference);
    for (const QImage::Format format :
         {QImage::Format_BGR888, QImage::Format_RGB32, QImage::Format_ARGB32,
          QImage::Format_ARGB32_Premultiplied, QImage::Format_RGB888, QImage::Format_RGBX8888}) {
        SCOPED_TRACE(format);
        // For BGR888 nothing is converted and source still points into the reference's buffer, so
        // the pointer check below covers a copy between equal formats too.
        const QImage source = bgr.convertToFormat(format);
        const Image converted = imageFromQImage(source);
        EXPECT_TRUE(samePixels(converted, reference));
        EXPECT_FALSE(converted.isShared());
        EXPECT_NE(converted.bits(), source.constBits()) << "a picture of its own";
    }
}

// What the program saves as PNG (the core's writer, on two cores from 512x512 on) Qt reads back as the
// picture: a strip's screenshot opened in any Qt program, or by the hand-in tests.
TEST(QtImage, ReadsThePngsTheProgramWritesAsThePicture) {
    const std::unique_ptr<ImageEncoder> encoder = makeSystemImageEncoder();
    std::vector<std::uint8_t> bytes;
    // 513x511 is 262143 pixels, one fewer than 512x512, and 1080x1920 is well above it, so both
    // ways of writing get their turn. The vector is reused, so encode must replace what the
    // previous picture left in it.
    for (const auto &[width, height] : {std::pair{1, 1}, {1000, 1}, {1, 1000}, {513, 511}, {1080, 1920}}) {
        SCOPED_TRACE(::testing::Message() << width << "x" << height);
        const Image picture = patterned(width, height);
        encoder->encode(picture, ImageFormat::Png, bytes);
        const QImage read = QImage::fromData(bytes.data(), int(bytes.size()), "PNG");
        ASSERT_FALSE(read.isNull());
        EXPECT_TRUE(samePixels(imageFromQImage(read), picture));
    }
}

TEST(QtImage, NullStaysNull) {
    EXPECT_TRUE(toQImage(Image()).isNull());
    EXPECT_TRUE(imageFromQImage(QImage()).isNull());
}

} // namespace
