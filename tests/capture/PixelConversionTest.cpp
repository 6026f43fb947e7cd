#include "platform/PixelConversion.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace pravelo;

namespace {

struct Row {
    const char *name;
    PixelLayout layout;
    std::vector<std::uint8_t> pixel; // one server pixel holding red 0xC0, green 0x80, blue 0x40 (or close)
    QRgb expected;
};

TEST(PixelConversion, ServerLayoutsBecomeBgr) {
    const Row rows[] = {
        {"32 bit xRGB, little endian",
         {32, 0xff0000, 0xff00, 0xff, true},
         {0x40, 0x80, 0xC0, 0x00},
         qRgb(0xC0, 0x80, 0x40)},
        {"32 bit xRGB, big endian",
         {32, 0xff0000, 0xff00, 0xff, false},
         {0x00, 0xC0, 0x80, 0x40},
         qRgb(0xC0, 0x80, 0x40)},
        {"32 bit xBGR", {32, 0xff, 0xff00, 0xff0000, true}, {0xC0, 0x80, 0x40, 0x00}, qRgb(0xC0, 0x80, 0x40)},
        {"24 bit packed", {24, 0xff0000, 0xff00, 0xff, true}, {0x40, 0x80, 0xC0}, qRgb(0xC0, 0x80, 0x40)},
        // 5-6-5: red 0x18 -> 0xC5, green 0x20 -> 0x81, blue 0x08 -> 0x41 (full scale kept)
        {"16 bit 565", {16, 0xf800, 0x07e0, 0x001f, true}, {0x08, 0xC4}, qRgb(0xC5, 0x81, 0x41)},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Three pixels wide, two rows, with a padded stride: the padding must never leak in.
        const int bpp = row.layout.bitsPerPixel / 8;
        const std::uint32_t stride = 3 * bpp + 5;
        std::vector<std::uint8_t> server(stride * 2, 0xEE);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x)
                std::memcpy(&server[y * stride + x * bpp], row.pixel.data(), bpp);
        QImage out;
        convertToBgr888(server.data(), stride, 3, 2, row.layout, out);
        ASSERT_EQ(out.format(), QImage::Format_BGR888);
        ASSERT_EQ(out.size(), QSize(3, 2));
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x)
                EXPECT_EQ(out.pixel(x, y), row.expected) << x << "," << y;
    }
}

TEST(PixelConversion, ReusesTheBufferOfAPictureOfTheSameSize) {
    std::vector<std::uint8_t> server(4 * 4 * 4, 0x10);
    QImage out;
    convertToBgr888(server.data(), 16, 4, 4, PixelLayout{}, out);
    const uchar *before = out.constBits();
    convertToBgr888(server.data(), 16, 4, 4, PixelLayout{}, out);
    EXPECT_EQ(out.constBits(), before);
}

// The common xRGB layout takes a vector path in blocks of sixteen pixels with overlapping stores: every width
// around the block edges must come out exact, with nothing written past the row or taken from the padding.
TEST(PixelConversion, WideXrgbRowsMatchPixelByPixel) {
    for (int width : {15, 16, 17, 18, 31, 32, 33, 47, 48, 49, 64, 100, 1921}) {
        SCOPED_TRACE(width);
        const std::uint32_t stride = std::uint32_t(width) * 4 + 8;
        std::vector<std::uint8_t> server(stride * 3, 0xEE);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < width; ++x)
                for (int c = 0; c < 4; ++c)
                    server[y * stride + x * 4 + c] = std::uint8_t(x * 7 + y * 13 + c * 61);
        QImage out;
        convertToBgr888(server.data(), stride, width, 3, PixelLayout{}, out);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < width; ++x) {
                const std::uint8_t *p = &server[y * stride + x * 4];
                ASSERT_EQ(out.pixel(x, y), qRgb(p[2], p[1], p[0])) << x << "," << y;
            }
    }
}

} // namespace
