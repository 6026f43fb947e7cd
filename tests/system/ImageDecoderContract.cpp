// What every system's picture decoder promises for handed-in files, checked against makeSystemImageDecoder()
// of the system built for: our own encoders' files back, the kinds of PNG others write, and files that are
// empty, cut short, no picture at all or claim a size too large, each refused with its reason.
#include "CraftedPng.h"
#include "ImageEncoderContract.h"
#include "base/AppError.h"
#include "base/Text.h"
#include "imaging/PictureSignature.h"
#include "ports/ImageDecoder.h"
#include "support/ErrorOf.h"
#include "support/FileBytes.h"
#include "support/SamePicture.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <utility>

namespace pravelo::testing {
namespace {

const std::string kUnreadable = "画像として読めません。";

std::string asText(const std::vector<std::uint8_t> &bytes) {
    return std::string(bytes.begin(), bytes.end());
}

class SystemImageDecoder : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(folder.isValid()); }

    std::filesystem::path write(const std::string &name, const std::string &bytes) {
        const std::filesystem::path path = folder.path() / pathFromUtf8(name);
        EXPECT_TRUE(writeBytes(path, bytes));
        return path;
    }

    TemporaryFolder folder;
    std::unique_ptr<ImageEncoder> encoder = makeSystemImageEncoder();
    std::unique_ptr<ImageDecoder> decoder = makeSystemImageDecoder();
};

// Our own files, under names whose extension lies too: the first bytes decide. Odd widths pad the rows; one
// row and one column are the edge of every loop; 130 rows span bands of rows; a width of four pixels'
// multiple (no padding) packs the rows closer than the file's rows with their filter bytes.
TEST_F(SystemImageDecoder, ReadsOurOwnFilesBackWhateverTheirNames) {
    const Size sizes[] = {{1, 1}, {1, 37}, {37, 1}, {3, 2}, {101, 130}, {255, 17}, {1080, 40}};
    struct Row {
        ImageFormat format;
        const char *name;
    };
    const Row rows[] = {
        {ImageFormat::Png, "3年2組5番_山田_20270102-030405.png"},
        {ImageFormat::Png, "named-as-jpeg.jpg"},
        {ImageFormat::Jpeg, "3年2組5番_山田_20270102-030405.jpg"},
        {ImageFormat::Jpeg, "named-as-png.png"},
    };
    std::vector<std::uint8_t> bytes;
    for (const Row &row : rows) {
        for (const Size size : sizes) {
            SCOPED_TRACE(::testing::Message() << row.name << " " << size.width << "x" << size.height);
            const bool png = row.format == ImageFormat::Png;
            const Image picture = png ? noise(size, unsigned(size.width * 7 + size.height)) : gradient(size);
            encoder->encode(picture, row.format, bytes);
            const std::filesystem::path file = write(row.name, asText(bytes));
            EXPECT_EQ(decoder->probe(file), size);
            const Image decoded = decoder->decode(file);
            if (png)
                EXPECT_TRUE(samePicture(decoded, picture, "decoded-png"));
            else
                EXPECT_TRUE(closePixels(decoded, picture));
        }
    }
}

struct Texel {
    std::vector<int> samples;
    int blue, green, red, alpha;
};

// The pixel at x, y of a PNG of colour type `colorType` and `depth`: its samples and the colour expected.
// Alpha goes round 0, 255 and 128; 16-bit samples repeat their byte, so every way to 8 bits gives it back.
Texel texel(int colorType, int depth, bool transparentPalette, int x, int y) {
    const int gray = (x * 37 + y * 11) & 255;
    const int red = (x * 20 + y * 3) & 255, green = (y * 30 + x) & 255, blue = ((x + y) * 9) & 255;
    const int alpha = std::array{0, 255, 128}[std::size_t(x + y) % 3];
    const int wide = depth == 16 ? 257 : 1;
    switch (colorType) {
    case 0: {
        if (depth >= 8)
            return {{gray * wide}, gray, gray, gray, 255};
        const int levels = (1 << depth) - 1;
        const int sample = (x + 2 * y) % (levels + 1);
        const int value = sample * 255 / levels;
        return {{sample}, value, value, value, 255};
    }
    case 2:
        return {{red * wide, green * wide, blue * wide}, blue, green, red, 255};
    case 3: {
        const int index = (x + 2 * y) % std::min(1 << depth, 16);
        return {{index},
                index * 9,
                250 - index * 15,
                index * 16 + 5,
                transparentPalette ? std::array{0, 255, 128}[std::size_t(index) % 3] : 255};
    }
    case 4:
        return {{gray * wide, alpha * wide}, gray, gray, gray, alpha};
    default:
        return {{red * wide, green * wide, blue * wide, alpha * wide}, blue, green, red, alpha};
    }
}

std::vector<std::uint8_t> craftedPng(Size size, int colorType, int depth, bool interlaced,
                                     bool transparentPalette) {
    std::vector<PngChunk> chunks = {
        ihdr(std::uint32_t(size.width), std::uint32_t(size.height), depth, colorType, interlaced)};
    if (colorType == 3) {
        PngChunk palette{"PLTE", {}}, transparency{"tRNS", {}};
        for (int index = 0; index < std::min(1 << depth, 16); ++index) {
            // The palette's colour is the texel's; find it through a pixel of that index.
            const Texel entry = texel(3, depth, transparentPalette, index, 0);
            palette.data.insert(palette.data.end(), {std::uint8_t(entry.red), std::uint8_t(entry.green),
                                                     std::uint8_t(entry.blue)});
            transparency.data.push_back(std::uint8_t(entry.alpha));
        }
        chunks.push_back(palette);
        if (transparentPalette)
            chunks.push_back(transparency);
    }
    const auto samples = [&](int x, int y) {
        return texel(colorType, depth, transparentPalette, x, y).samples;
    };
    chunks.push_back({"IDAT", storedZlib(pngRows(size.width, size.height, depth, interlaced, samples))});
    chunks.push_back({"IEND", {}});
    return pngFile(chunks);
}

// Each channel of the pixel as expected: opaque ones exactly (16-bit ones composed through linear light to
// one level), transparent ones white, half transparent ones between their colour and white.
::testing::AssertionResult expectedPixels(const Image &decoded, int colorType, int depth,
                                          bool transparentPalette) {
    for (int y = 0; y < decoded.height(); ++y) {
        for (int x = 0; x < decoded.width(); ++x) {
            const Texel want = texel(colorType, depth, transparentPalette, x, y);
            const int colour[] = {want.blue, want.green, want.red};
            for (int c = 0; c < 3; ++c) {
                const int got = decoded.row(y)[3 * x + c];
                const int slack = want.alpha == 255 && colorType < 4 && !transparentPalette ? 0 : 1;
                const int low = want.alpha == 0 ? 255 : colour[c];
                const int high = want.alpha == 255 ? colour[c] : 255;
                if (got < low - slack || got > high + slack)
                    return ::testing::AssertionFailure()
                           << "pixel " << x << "," << y << " channel " << c << " is " << got << ", not in "
                           << low << ".." << high << " (alpha " << want.alpha << ")";
            }
        }
    }
    return ::testing::AssertionSuccess();
}

// The kinds of PNG that other programs write, plain and interlaced (13x11 fills every pass; 3x1 leaves most
// of them empty).
TEST_F(SystemImageDecoder, ReadsEveryKindOfPngAsTwentyFourBitsOnWhite) {
    struct Row {
        const char *what;
        int colorType;
        int depth;
        bool transparentPalette;
    };
    const Row rows[] = {
        {"grey, 1 bit", 0, 1, false},
        {"grey, 2 bits", 0, 2, false},
        {"grey, 4 bits", 0, 4, false},
        {"grey, 8 bits", 0, 8, false},
        {"grey, 16 bits", 0, 16, false},
        {"RGB, 16 bits", 2, 16, false},
        {"palette, 1 bit", 3, 1, false},
        {"palette, 4 bits", 3, 4, false},
        {"palette, 8 bits", 3, 8, false},
        {"palette with transparent entries", 3, 8, true},
        {"grey and alpha", 4, 8, false},
        {"grey and alpha, 16 bits", 4, 16, false},
        {"RGBA", 6, 8, false},
        {"RGBA, 16 bits", 6, 16, false},
    };
    for (const Row &row : rows) {
        for (const bool interlaced : {false, true}) {
            for (const Size size : {Size{13, 11}, Size{3, 1}}) {
                SCOPED_TRACE(::testing::Message() << row.what << (interlaced ? ", interlaced " : " ")
                                                  << size.width << "x" << size.height);
                const std::filesystem::path file = write(
                    "kind.png",
                    asText(craftedPng(size, row.colorType, row.depth, interlaced, row.transparentPalette)));
                EXPECT_EQ(decoder->probe(file), size);
                Image decoded;
                EXPECT_NO_THROW(decoded = decoder->decode(file));
                ASSERT_EQ(decoded.size(), size);
                EXPECT_TRUE(expectedPixels(decoded, row.colorType, row.depth, row.transparentPalette));
            }
        }
    }
}

// The fuzzer's seeds, written by libjpeg and by hand: the JPEG kinds our encoders never write are read on
// every system, and the progressive file gives the pixels of the baseline one it was made beside.
TEST_F(SystemImageDecoder, ReadsTheKindsOfJpegOthersWrite) {
    struct Row {
        const char *file;
        Size size;
    };
    const Row rows[] = {
        {"baseline.jpg", {19, 11}},        {"progressive.jpg", {19, 11}},
        {"grey-restarts.jpg", {23, 9}},    {"cmyk.jpg", {9, 9}},
        {"grey1-interlaced.png", {11, 5}}, {"palette-transparent.png", {10, 3}},
        {"rgba16-interlaced.png", {9, 7}}, {"rgb-halves.png", {48, 20}},
    };
    const std::filesystem::path seeds = pathFromUtf8(PRAVELO_TEST_DATA_DIR "/pictures");
    for (const Row &row : rows) {
        SCOPED_TRACE(row.file);
        EXPECT_EQ(decoder->probe(seeds / row.file), row.size);
        EXPECT_EQ(decoder->decode(seeds / row.file).size(), row.size);
    }
    EXPECT_TRUE(
        closePixels(decoder->decode(seeds / "progressive.jpg"), decoder->decode(seeds / "baseline.jpg")));
    // Its stream in two halves, the history forgotten between them; red 5x, green 12y, blue 3(x+y).
    const Image halves = decoder->decode(seeds / "rgb-halves.png");
    for (const auto &[x, y] : {std::pair{7, 15}, std::pair{47, 9}, std::pair{0, 10}}) {
        const std::uint8_t *pixel = halves.row(y) + 3 * x;
        EXPECT_EQ((std::array{int(pixel[0]), int(pixel[1]), int(pixel[2])}),
                  (std::array{3 * (x + y) % 256, 12 * y % 256, 5 * x % 256}))
            << x << "," << y;
    }
}

// Our own JPEG with the frame header's size replaced: a complete header that claims what it likes.
std::string jpegClaiming(std::vector<std::uint8_t> file, int width, int height) {
    for (std::size_t at = 2; at + 9 < file.size() && file[at] == 0xFF;) {
        const std::uint8_t marker = file[at + 1];
        if (marker == 0xC0 || marker == 0xC1 || marker == 0xC2) {
            file[at + 5] = std::uint8_t(height >> 8);
            file[at + 6] = std::uint8_t(height);
            file[at + 7] = std::uint8_t(width >> 8);
            file[at + 8] = std::uint8_t(width);
            return asText(file);
        }
        at += 2 + (std::size_t(file[at + 2]) << 8 | file[at + 3]);
    }
    ADD_FAILURE() << "no frame header in our own JPEG";
    return {};
}

std::string pngClaiming(std::uint32_t width, std::uint32_t height) {
    return asText(pngFile({ihdr(width, height, 8, 2, false), {"IEND", {}}}));
}

// Refused before a pixel is decoded, with the reason: the whole text where it is the same on every system,
// else the common beginning and the system's reason after it. A file whose header is whole may be probed;
// decoding finds its fault.
TEST_F(SystemImageDecoder, RefusesWhatIsNoPictureOrTooLargeWithItsReason) {
    std::vector<std::uint8_t> png, jpeg;
    encoder->encode(noise({64, 48}, 3), ImageFormat::Png, png);
    encoder->encode(gradient({64, 48}), ImageFormat::Jpeg, jpeg);
    std::string badCrc = asText(png);
    badCrc[badCrc.size() / 2] ^= 0x55; // inside the image data, whose CRC then fails
    const std::uint8_t sos[] = {0xFF, 0xDA};
    const std::size_t scan = std::size_t(std::search(jpeg.begin(), jpeg.end(), sos, sos + 2) - jpeg.begin());
    ASSERT_LT(scan + 100, jpeg.size());

    const std::string tooWide =
        "画像が大きすぎます (20000×10 ピクセル)。一辺 16384 ピクセルまでの画像を印刷できます。";
    const std::string tooMany = "画像が大きすぎます (10000×10000 ピクセル)。読み込むと 256 MB を超えます。";
    struct Row {
        const char *what;
        std::string bytes;
        std::optional<std::string> text; // none: begins with kUnreadable and gives a reason
        bool headerWhole = false;
    };
    const Row rows[] = {
        {"an empty file", "", notAPictureText(PictureKind::Empty)},
        {"a class list", "番号,氏名\r\n1,山田 太郎\r\n", notAPictureText(PictureKind::Other)},
        {"a GIF", "GIF89a\x01\x00\x01\x00", notAPictureText(PictureKind::Other)},
        {"a PNG signature cut short", "\x89PNG", notAPictureText(PictureKind::Truncated)},
        {"a PNG signature alone", asText(png).substr(0, 8), std::nullopt},
        {"our PNG cut in its image data", asText(png).substr(0, png.size() / 2), std::nullopt, true},
        {"our PNG with a broken CRC", badCrc, std::nullopt, true},
        {"our JPEG cut in its headers", asText(jpeg).substr(0, scan), std::nullopt},
        {"our JPEG cut in its scan", asText(jpeg).substr(0, (scan + jpeg.size()) / 2), std::nullopt, true},
        {"a PNG header claiming 20000x10", pngClaiming(20000, 10), tooWide},
        {"a PNG header claiming 10000x10000", pngClaiming(10000, 10000), tooMany},
        {"a PNG header claiming more than its libraries take", pngClaiming(3000000, 1),
         "画像が大きすぎます (3000000×1 ピクセル)。一辺 16384 ピクセルまでの画像を印刷できます。"},
        {"a PNG header claiming no width", pngClaiming(0, 10),
         "画像の大きさ (0×10 ピクセル) が正しくありません。"},
        {"a JPEG header claiming 20000x10", jpegClaiming(jpeg, 20000, 10), tooWide},
        {"a JPEG header claiming 10000x10000", jpegClaiming(jpeg, 10000, 10000), tooMany},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        const std::filesystem::path file = write("handed-in.png", row.bytes);
        for (const bool decoding : {false, true}) {
            const std::string error =
                errorOf([&] { decoding ? (void)decoder->decode(file) : (void)decoder->probe(file); });
            // A codec that decodes the whole file when it opens it (Wine's) may find the fault already.
            if (!decoding && row.headerWhole && error.empty())
                continue;
            if (row.text) {
                EXPECT_EQ(error, *row.text) << (decoding ? "decode" : "probe");
            } else {
                EXPECT_EQ(error.rfind(kUnreadable, 0), 0u) << (decoding ? "decode: " : "probe: ") << error;
                EXPECT_GT(error.size(), kUnreadable.size()) << "a reason follows";
            }
        }
    }
    // And the decoder still reads the next good file.
    EXPECT_TRUE(
        samePicture(decoder->decode(write("good.png", asText(png))), noise({64, 48}, 3), "after-refusals"));
}

TEST_F(SystemImageDecoder, RefusesWhatIsNoFile) {
    std::filesystem::create_directory(folder.path() / "folder.png");
    for (const char *name : {"missing.png", "folder.png"}) {
        SCOPED_TRACE(name);
        const std::string error = errorOf([&] { (void)decoder->decode(folder.path() / name); });
        EXPECT_EQ(error.rfind(kUnreadable, 0), 0u) << error;
        EXPECT_GT(error.size(), kUnreadable.size());
        EXPECT_EQ(errorOf([&] { (void)decoder->probe(folder.path() / name); }), error);
    }
}

} // namespace
} // namespace pravelo::testing
