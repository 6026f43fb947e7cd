// The Linux encoders: libjpeg-turbo on two cores and libpng, checked by decoding what they write.
#include "ports/ImageEncoder.h"
#include "base/AppError.h"
#include "system/linux/JpegEncoder.h"
#include "system/linux/PngEncoder.h"

#include <algorithm>
#include <atomic>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <jpeglib.h>
#include <png.h>
#include <random>
#include <thread>

namespace pravelo {
namespace {

// Odd widths pad every row, so an encoder that ignores the stride shifts the rows.
const Size oddSizes[] = {{1, 1}, {3, 2}, {7, 5}, {101, 37}, {255, 17}};

Image noise(Size size, unsigned seed) {
    Image image(size);
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int y = 0; y < image.height(); ++y) {
        std::uint8_t *row = image.row(y);
        for (int x = 0; x < image.width() * 3; ++x)
            row[x] = static_cast<std::uint8_t>(byte(random));
    }
    return image;
}

// Smooth content (two levels per pixel at most) that differs per row and column and per channel, which
// JPEG keeps close even with halved chroma.
Image gradient(Size size) {
    const auto triangle = [](int i) { return i % 128 < 64 ? i % 128 : 127 - i % 128; };
    Image image(size);
    for (int y = 0; y < image.height(); ++y) {
        std::uint8_t *row = image.row(y);
        for (int x = 0; x < image.width(); ++x) {
            row[3 * x] = static_cast<std::uint8_t>(60 + 2 * triangle(x));
            row[3 * x + 1] = static_cast<std::uint8_t>(200 - 2 * triangle(y));
            row[3 * x + 2] = 128;
        }
    }
    return image;
}

void fill(Image &image, std::uint8_t value) {
    for (int y = 0; y < image.height(); ++y)
        std::memset(image.row(y), value, std::size_t(image.width()) * 3);
}

// Decoders of the same libraries; a null picture when the bytes are no file of that format.
struct JpegDecodeError {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

bool decompress(jpeg_decompress_struct *cinfo, JpegDecodeError *err, const std::vector<std::uint8_t> &bytes,
                Image *out) {
    if (setjmp(err->jump))
        return false;
    jpeg_create_decompress(cinfo);
    jpeg_mem_src(cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(cinfo, TRUE);
    cinfo->out_color_space = JCS_EXT_BGR;
    jpeg_start_decompress(cinfo);
    out->reset({int(cinfo->output_width), int(cinfo->output_height)});
    while (cinfo->output_scanline < cinfo->output_height) {
        JSAMPROW row = out->row(int(cinfo->output_scanline));
        jpeg_read_scanlines(cinfo, &row, 1);
    }
    jpeg_finish_decompress(cinfo);
    return true;
}

Image decodeJpeg(const std::vector<std::uint8_t> &bytes) {
    jpeg_decompress_struct cinfo{};
    JpegDecodeError err{};
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = [](j_common_ptr c) {
        std::longjmp(reinterpret_cast<JpegDecodeError *>(c->err)->jump, 1);
    };
    Image image;
    const bool ok = decompress(&cinfo, &err, bytes, &image);
    jpeg_destroy_decompress(&cinfo);
    return ok ? image : Image();
}

Image decodePng(const std::vector<std::uint8_t> &bytes) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&png, bytes.data(), bytes.size()))
        return {};
    png.format = PNG_FORMAT_BGR;
    Image image(int(png.width), int(png.height));
    const bool ok = png_image_finish_read(&png, nullptr, image.bits(), png_int_32(image.stride()), nullptr);
    png_image_free(&png);
    return ok ? image : Image();
}

// A fresh encoder for each picture: the lower half goes to a thread started for that picture alone.
void encodeJpeg(const Image &picture, std::vector<std::uint8_t> &out, const JpegSettings &settings = {}) {
    JpegEncoder encoder;
    encoder.encode(picture, out, settings);
}

// Red of the pixel at x, y.
int redAt(const Image &image, int x, int y) {
    return image.row(y)[3 * x + 2];
}

TEST(PngEncoder, DecodesToExactlyTheSamePixels) {
    std::vector<std::uint8_t> bytes;
    for (const Size size : oddSizes) {
        SCOPED_TRACE(::testing::Message() << size.width << "x" << size.height);
        const Image picture = noise(size, static_cast<unsigned>(size.width * 1000 + size.height));
        encodePng(picture, bytes); // the buffer is reused from the previous size on purpose
        EXPECT_TRUE(samePixels(decodePng(bytes), picture));
    }
}

TEST(JpegEncoder, DecodesToTheSameSizeAndClosePixels) {
    std::vector<std::uint8_t> bytes;
    for (const ChromaSubsampling subsampling : {ChromaSubsampling::Yuv420, ChromaSubsampling::Yuv444}) {
        for (const Size size : oddSizes) {
            SCOPED_TRACE(::testing::Message() << size.width << "x" << size.height << " subsampling "
                                              << static_cast<int>(subsampling));
            const Image picture = gradient(size);
            encodeJpeg(picture, bytes, JpegSettings{90, subsampling});
            const Image decoded = decodeJpeg(bytes);
            EXPECT_EQ(decoded.size(), picture.size());
            if (decoded.size() != picture.size())
                continue; // the next row still runs
            long long totalError = 0;
            int worst = 0;
            for (int y = 0; y < picture.height(); ++y) {
                for (int x = 0; x < picture.width() * 3; ++x) {
                    const int error = std::abs(decoded.row(y)[x] - picture.row(y)[x]);
                    totalError += error;
                    worst = std::max(worst, error);
                }
            }
            // Swapped red and blue or shifted rows would be off by far more.
            EXPECT_LE(worst, 12);
            EXPECT_LE(static_cast<double>(totalError) / (picture.width() * picture.height() * 3), 3.0);
        }
    }
}

TEST(JpegEncoder, KeepsChromaDetailOnlyWithFullResolutionChroma) {
    // Alternating red and blue columns: 4:2:0 averages them to purple, 4:4:4 keeps them apart.
    Image picture(16, 16);
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            std::uint8_t *pixel = picture.row(y) + 3 * x;
            pixel[0] = x % 2 ? 0 : 255; // blue
            pixel[1] = 0;
            pixel[2] = x % 2 ? 255 : 0; // red
        }
    }
    std::vector<std::uint8_t> bytes;
    encodeJpeg(picture, bytes, JpegSettings{90, ChromaSubsampling::Yuv444});
    EXPECT_GT(redAt(decodeJpeg(bytes), 5, 8), 200);
    encodeJpeg(picture, bytes, JpegSettings{90, ChromaSubsampling::Yuv420});
    EXPECT_LT(redAt(decodeJpeg(bytes), 5, 8), 200);
}

// The halves encoded on two cores must join into the very picture one encoder makes: a wrong restart marker,
// DC prediction or height would shift or recolour everything below the cut. Sizes put the cut on and off the
// middle and leave partial blocks at the bottom and the right.
TEST(JpegEncoder, TwoCoreFileDecodesToTheSamePixelsAsOneEncoder) {
    const Size sizes[] = {{1080, 1920}, {1000, 1001}, {777, 403}, {2160, 3840}};
    JpegEncoder keptEncoder;
    for (const ChromaSubsampling subsampling : {ChromaSubsampling::Yuv420, ChromaSubsampling::Yuv444}) {
        for (const Size size : sizes) {
            SCOPED_TRACE(::testing::Message() << size.width << "x" << size.height << " subsampling "
                                              << static_cast<int>(subsampling));
            Image picture = gradient(size);
            for (int y = 0; y < size.height; y += 7) // sharp detail across block and cut edges
                std::memset(picture.row(y), (y * 37) & 0xff, std::size_t(size.width) * 3 / 2);
            std::vector<std::uint8_t> single, split, kept;
            encodeJpeg(picture, single, JpegSettings{90, subsampling, false});
            encodeJpeg(picture, split, JpegSettings{90, subsampling, true});
            // The encoder kept between pictures hands every picture to the same waiting worker.
            keptEncoder.encode(picture, kept, JpegSettings{90, subsampling, true});
            EXPECT_EQ(kept, split);
            const Image one = decodeJpeg(single);
            const Image two = decodeJpeg(split);
            EXPECT_EQ(two.size(), size);
            EXPECT_TRUE(samePixels(one, two));
            const std::uint8_t restart[] = {0xFF, 0xD0};
            if (std::thread::hardware_concurrency() >
                1) { // otherwise there is one encoder and nothing to join
                EXPECT_NE(std::search(split.begin(), split.end(), std::begin(restart), std::end(restart)),
                          split.end());
            }
        }
    }
}

// Rows written just before they are encoded, on whichever thread encodes them: the same file as from the
// finished picture, every row written exactly once. The bytes handed over early follow each other, are the
// file's own at their places, and leave out the headers and the end.
TEST(JpegEncoder, RowsWrittenWhileEncodingGiveTheSameFile) {
    JpegEncoder encoder;
    for (const Size size : {Size{1080, 1920}, Size{777, 403}, Size{7, 5}}) {
        SCOPED_TRACE(::testing::Message() << size.width << "x" << size.height);
        const Image picture = noise(size, 7);
        std::vector<std::uint8_t> finished, produced;
        encoder.encode(picture, finished);

        Image target(size);
        fill(target, 0);
        std::vector<std::atomic<int>> written(std::size_t(size.height));
        std::vector<std::pair<std::size_t, std::vector<std::uint8_t>>> early;
        encoder.encode(
            target, produced, {},
            [&](int first, int count) {
                for (int y = first; y < first + count; ++y) {
                    std::memcpy(target.row(y), picture.row(y), std::size_t(size.width) * 3);
                    ++written[std::size_t(y)];
                }
            },
            [&](std::size_t offset, const std::uint8_t *data, std::size_t n) {
                early.emplace_back(offset, std::vector<std::uint8_t>(data, data + n));
            });
        EXPECT_EQ(produced, finished);
        if (size.height > 1000) {
            EXPECT_FALSE(early.empty()) << "a large file is handed over while it is encoded";
        }
        std::size_t next = early.empty() ? 1024 : early.front().first;
        EXPECT_GE(next, 1024u) << "the headers are not handed over";
        for (const auto &[offset, bytes] : early) {
            EXPECT_EQ(offset, next);
            ASSERT_LE(offset + bytes.size() + 2, produced.size());
            EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), produced.begin() + std::ptrdiff_t(offset)));
            next = offset + bytes.size();
        }
        EXPECT_TRUE(std::all_of(written.begin(), written.end(), [](const auto &n) { return n == 1; }));
    }
}

TEST(ImageEncoders, RejectAnEmptyPicture) {
    std::vector<std::uint8_t> bytes;
    EXPECT_THROW(encodeJpeg(Image(), bytes), AppError);
    EXPECT_THROW(encodePng(Image(), bytes), AppError);
}

TEST(JpegEncoder, ReportsLibraryErrorsInsteadOfExiting) {
    // Wider than JPEG allows: libjpeg's own handler would end the process here.
    Image tooWide(70000, 1);
    ASSERT_FALSE(tooWide.isNull());
    fill(tooWide, 255);
    std::vector<std::uint8_t> bytes;
    try {
        encodeJpeg(tooWide, bytes);
        FAIL() << "a picture wider than 65500 pixels was encoded";
    } catch (const AppError &error) {
        EXPECT_FALSE(error.message().empty());
    }
    // The encoder is still usable afterwards.
    encodeJpeg(gradient({8, 8}), bytes);
    EXPECT_EQ(decodeJpeg(bytes).size(), (Size{8, 8}));
}

// Tall enough to be split: both halves fail, one of them on the kept worker, which must report it and
// still take the next picture.
TEST(JpegEncoder, KeptWorkerReportsAFailedHalfAndCarriesOn) {
    Image tooWide(70000, 16);
    ASSERT_FALSE(tooWide.isNull());
    fill(tooWide, 255);
    JpegEncoder encoder;
    std::vector<std::uint8_t> bytes;
    EXPECT_THROW(encoder.encode(tooWide, bytes), AppError);
    encoder.encode(gradient({1000, 1001}), bytes);
    EXPECT_EQ(decodeJpeg(bytes).size(), (Size{1000, 1001}));
}

TEST(PngEncoder, ReportsLibraryErrorsInsteadOfAborting) {
    // libpng refuses rows wider than its user limit of 1,000,000 pixels by default.
    Image tooWide(1'000'001, 1);
    ASSERT_FALSE(tooWide.isNull());
    fill(tooWide, 255);
    std::vector<std::uint8_t> bytes;
    EXPECT_THROW(encodePng(tooWide, bytes), AppError);
}

// The system's encoder as the front end gets it: the format asked for, 4:4:4 quality 90 for JPEG (the
// red and blue columns stay apart), the rows written by the caller's source in either format.
TEST(SystemImageEncoder, WritesTheFormatAskedForFromRowsWrittenWhileEncoding) {
    const std::unique_ptr<ImageEncoder> encoder = makeSystemImageEncoder();
    Image picture = gradient({640, 480});
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < 16; ++x) {
            std::uint8_t *pixel = picture.row(y) + 3 * x;
            pixel[0] = x % 2 ? 0 : 255;
            pixel[1] = 0;
            pixel[2] = x % 2 ? 255 : 0;
        }
    for (const ImageFormat format : {ImageFormat::Jpeg, ImageFormat::Png}) {
        SCOPED_TRACE(format == ImageFormat::Jpeg ? "JPEG" : "PNG");
        Image target(picture.size());
        fill(target, 0);
        std::vector<int> written(std::size_t(target.height()));
        std::vector<std::uint8_t> bytes;
        encoder->prepare();
        encoder->encode(target, format, bytes, [&](int first, int count) {
            for (int y = first; y < first + count; ++y) {
                std::memcpy(target.row(y), picture.row(y), std::size_t(picture.width()) * 3);
                ++written[std::size_t(y)];
            }
        });
        EXPECT_TRUE(std::all_of(written.begin(), written.end(), [](int n) { return n == 1; }));
        if (format == ImageFormat::Png) {
            EXPECT_TRUE(samePixels(decodePng(bytes), picture));
            continue;
        }
        const Image decoded = decodeJpeg(bytes);
        ASSERT_EQ(decoded.size(), picture.size());
        EXPECT_GT(redAt(decoded, 5, 8), 200);
        EXPECT_LT(redAt(decoded, 4, 8), 60);
    }
}

} // namespace
} // namespace pravelo
