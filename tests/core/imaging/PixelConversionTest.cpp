#include "imaging/PixelConversion.h"
#include "support/SimdLevels.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

using namespace pravelo;

namespace {

constexpr std::uint32_t rgb(std::uint32_t r, std::uint32_t g, std::uint32_t b) {
    return r << 16 | g << 8 | b;
}

std::uint32_t pixelAt(const Image &image, int x, int y) {
    const std::uint8_t *p = image.row(y) + x * 3;
    return rgb(p[2], p[1], p[0]);
}

struct Row {
    const char *name;
    PixelLayout layout;
    std::vector<std::uint8_t> pixel; // one server pixel holding red 0xC0, green 0x80, blue 0x40 (or close)
    std::uint32_t expected;          // 0xRRGGBB
};

TEST(PixelConversion, ServerLayoutsBecomeBgr) {
    const Row rows[] = {
        {"32 bit xRGB, little endian",
         {32, 0xff0000, 0xff00, 0xff, true},
         {0x40, 0x80, 0xC0, 0x00},
         rgb(0xC0, 0x80, 0x40)},
        {"32 bit xRGB, big endian",
         {32, 0xff0000, 0xff00, 0xff, false},
         {0x00, 0xC0, 0x80, 0x40},
         rgb(0xC0, 0x80, 0x40)},
        {"32 bit xBGR", {32, 0xff, 0xff00, 0xff0000, true}, {0xC0, 0x80, 0x40, 0x00}, rgb(0xC0, 0x80, 0x40)},
        {"24 bit packed", {24, 0xff0000, 0xff00, 0xff, true}, {0x40, 0x80, 0xC0}, rgb(0xC0, 0x80, 0x40)},
        // 5-6-5: red 0x18 -> 0xC5, green 0x20 -> 0x81, blue 0x08 -> 0x41 (full scale kept)
        {"16 bit 565", {16, 0xf800, 0x07e0, 0x001f, true}, {0x08, 0xC4}, rgb(0xC5, 0x81, 0x41)},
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
        Image out;
        convertToBgr888(server.data(), stride, 3, 2, row.layout, out);
        ASSERT_FALSE(out.isNull());
        ASSERT_EQ(out.size(), (Size{3, 2}));
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x)
                EXPECT_EQ(pixelAt(out, x, y), row.expected) << x << "," << y;
    }
}

TEST(PixelConversion, ReusesTheBufferOfAPictureOfTheSameSize) {
    std::vector<std::uint8_t> server(4 * 4 * 4, 0x10);
    Image out;
    convertToBgr888(server.data(), 16, 4, 4, PixelLayout{}, out);
    const std::uint8_t *before = out.bits();
    convertToBgr888(server.data(), 16, 4, 4, PixelLayout{}, out);
    EXPECT_EQ(out.bits(), before);

    // A picture someone else still holds (the clipboard, a front end's wrapper) keeps its pixels.
    const Image held = out;
    std::vector<std::uint8_t> other(4 * 4 * 4, 0x20);
    convertToBgr888(other.data(), 16, 4, 4, PixelLayout{}, out);
    EXPECT_NE(out.bits(), held.bits());
    EXPECT_EQ(pixelAt(held, 3, 3), rgb(0x10, 0x10, 0x10));
    EXPECT_EQ(pixelAt(out, 3, 3), rgb(0x20, 0x20, 0x20));
}

// The common xRGB layout takes a vector path in blocks of sixteen pixels with overlapping stores. At every
// level and for widths around the block edges (16k + 1 among them), rows packed tight or one byte apart must
// come out exact, with nothing written outside the rows and nothing taken from the server rows' padding.
TEST(PixelConversion, XrgbRowsAreExactAtEveryLevel) {
    std::vector<SimdLevel> levels = pravelo::testing::vectorLevels();
    levels.insert(levels.begin(), SimdLevel::Scalar);
    const int rows = 3;
    for (const SimdLevel level : levels)
        for (const int width : {1, 2, 15, 16, 17, 18, 31, 32, 33, 34, 47, 48, 49, 64, 65, 100, 1920, 1921})
            for (const std::size_t gap : {std::size_t(0), std::size_t(1)}) {
                SCOPED_TRACE(std::string(pravelo::testing::simdLevelName(level)) + " width " +
                             std::to_string(width) + (gap ? " gap 1" : " tight"));
                const std::uint32_t serverStride = std::uint32_t(width) * 4 + 8;
                std::vector<std::uint8_t> server(serverStride * rows, 0xEE);
                for (int y = 0; y < rows; ++y)
                    for (int x = 0; x < width * 4; ++x)
                        server[y * serverStride + x] = std::uint8_t(x * 7 + y * 13 + (x & 3) * 61);
                pravelo::testing::GuardedRows out(std::size_t(width) * 3, rows, gap);
                {
                    pravelo::testing::SimdLevelCap cap(level);
                    convertRows(server.data(), serverStride, out.bits(), out.stride(), width, rows,
                                PixelLayout{});
                }
                EXPECT_TRUE(out.guardsIntact());
                int wrong = 0;
                for (int y = 0; y < rows; ++y)
                    for (int x = 0; x < width; ++x)
                        wrong += std::memcmp(out.row(y) + x * 3, &server[y * serverStride + x * 4], 3) != 0;
                EXPECT_EQ(wrong, 0);
            }
}

} // namespace
