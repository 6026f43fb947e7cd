// The Linux decoder beyond the contract: JPEGs that only libjpeg writes here (progressive, grey, CMYK), the
// exact reasons libpng and libjpeg give through it, files that are no regular file, and the entry from
// memory that the fuzzer uses.
#include "CraftedPng.h"
#include "ImageEncoderContract.h"
#include "base/AppError.h"
#include "base/CpuFeatures.h"
#include "support/ErrorOf.h"
#include "support/FileBytes.h"
#include "support/SamePicture.h"
#include "support/TemporaryFolder.h"
#include "system/linux/LinuxImageDecoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <sys/stat.h>
#include <tuple>
#include <vector>

#include <jpeglib.h>
#include <zlib.h>

namespace pravelo {
namespace {

using testing::closePixels;
using testing::gradient;

// Which samples a JPEG of the gradient is written from.
enum class JpegInput { Bgr, Grey, AdobeCmyk, PlainCmyk };

// Written by libjpeg directly: our encoder writes baseline 4:4:4 YCbCr only. Errors abort the test program,
// which is fine for a fixture.
std::vector<std::uint8_t> writeJpeg(const Image &picture, JpegInput input, bool progressive) {
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr errors{};
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_compress(&cinfo);
    unsigned char *buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = JDIMENSION(picture.width());
    cinfo.image_height = JDIMENSION(picture.height());
    const bool cmyk = input == JpegInput::AdobeCmyk || input == JpegInput::PlainCmyk;
    cinfo.input_components = input == JpegInput::Grey ? 1 : cmyk ? 4 : 3;
    cinfo.in_color_space = input == JpegInput::Grey ? JCS_GRAYSCALE : cmyk ? JCS_CMYK : JCS_EXT_BGR;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 95, TRUE);
    if (input == JpegInput::PlainCmyk) {
        jpeg_set_colorspace(&cinfo, JCS_CMYK);
        cinfo.write_Adobe_marker = FALSE;
    }
    if (progressive)
        jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<std::uint8_t> row(std::size_t(picture.width()) * 4);
    while (cinfo.next_scanline < cinfo.image_height) {
        const std::uint8_t *bgr = picture.row(int(cinfo.next_scanline));
        for (int x = 0; x < picture.width(); ++x) {
            const int blue = bgr[3 * x], green = bgr[3 * x + 1], red = bgr[3 * x + 2];
            std::uint8_t *out = row.data() + std::size_t(x) * cinfo.input_components;
            switch (input) {
            case JpegInput::Bgr:
                out[0] = std::uint8_t(blue), out[1] = std::uint8_t(green), out[2] = std::uint8_t(red);
                break;
            case JpegInput::Grey:
                out[0] = std::uint8_t(green);
                break;
            case JpegInput::AdobeCmyk: // inverted: the light, not the ink
                out[0] = std::uint8_t(red), out[1] = std::uint8_t(green), out[2] = std::uint8_t(blue),
                out[3] = 255;
                break;
            case JpegInput::PlainCmyk:
                out[0] = std::uint8_t(255 - red), out[1] = std::uint8_t(255 - green);
                out[2] = std::uint8_t(255 - blue), out[3] = 0;
                break;
            }
        }
        JSAMPROW pointer = row.data();
        jpeg_write_scanlines(&cinfo, &pointer, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::vector<std::uint8_t> file(buffer, buffer + size);
    std::free(buffer);
    return file;
}

// A grey file holds the gradient's green channel.
Image greenAsGrey(const Image &picture) {
    Image grey(picture.size());
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            for (int c = 0; c < 3; ++c)
                grey.row(y)[3 * x + c] = picture.row(y)[3 * x + 1];
    return grey;
}

TEST(LinuxImageDecoder, ReadsProgressiveGreyAndCmykJpegs) {
    struct Row {
        const char *what;
        JpegInput input;
        bool progressive;
    };
    const Row rows[] = {
        {"progressive YCbCr", JpegInput::Bgr, true},
        {"grey", JpegInput::Grey, false},
        {"progressive grey", JpegInput::Grey, true},
        {"CMYK from Photoshop (Adobe segment, inverted)", JpegInput::AdobeCmyk, false},
        {"CMYK without an Adobe segment", JpegInput::PlainCmyk, false},
        {"progressive CMYK", JpegInput::AdobeCmyk, true},
    };
    LinuxImageDecoder decoder;
    for (const Row &row : rows) {
        for (const Size size : {Size{101, 37}, Size{1, 17}, Size{17, 1}}) {
            SCOPED_TRACE(::testing::Message() << row.what << " " << size.width << "x" << size.height);
            const Image picture = gradient(size);
            const std::vector<std::uint8_t> file = writeJpeg(picture, row.input, row.progressive);
            EXPECT_EQ(LinuxImageDecoder::probeBytes(file.data(), file.size()), size);
            const Image decoded = LinuxImageDecoder::decodeBytes(file.data(), file.size());
            EXPECT_TRUE(closePixels(decoded, row.input == JpegInput::Grey ? greenAsGrey(picture) : picture));
        }
    }
}

// libpng and libjpeg stop in the middle of their own calls; the reasons come through whole.
TEST(LinuxImageDecoder, SaysWhyTheLibrariesStopped) {
    const Image picture = gradient({64, 48});
    const std::vector<std::uint8_t> progressive = writeJpeg(picture, JpegInput::Bgr, true);
    std::vector<std::uint8_t> png, jpeg;
    const auto encoder = makeSystemImageEncoder();
    encoder->encode(picture, ImageFormat::Png, png);
    encoder->encode(picture, ImageFormat::Jpeg, jpeg);
    std::vector<std::uint8_t> badMarker = jpeg;
    badMarker[3] = 0xDA; // the first segment after SOI becomes a scan

    // The last scan again and again: a few kilobytes that would each be decoded over the whole picture.
    std::vector<std::uint8_t> manyScans(progressive.begin(), progressive.end() - 2);
    const std::uint8_t sos[] = {0xFF, 0xDA};
    const auto lastScan = std::find_end(manyScans.begin(), manyScans.end(), sos, sos + 2);
    const std::vector<std::uint8_t> scan(lastScan, manyScans.end());
    for (int i = 0; i < 600; ++i)
        manyScans.insert(manyScans.end(), scan.begin(), scan.end());
    manyScans.insert(manyScans.end(), {0xFF, 0xD9});

    const std::string cut = "画像として読めません。ファイルが途中で切れています。";
    struct Row {
        const char *what;
        std::vector<std::uint8_t> bytes;
        std::string text;
    };
    const Row rows[] = {
        {"a PNG cut in its image data", {png.begin(), png.begin() + std::ptrdiff_t(png.size() / 2)}, cut},
        {"a PNG cut before its end chunk", {png.begin(), png.end() - 12}, cut},
        {"a JPEG cut in its headers", {jpeg.begin(), jpeg.begin() + 100}, cut},
        {"a JPEG cut in its scan", {jpeg.begin(), jpeg.begin() + std::ptrdiff_t(jpeg.size() / 2)}, cut},
        {"a JPEG cut before its end marker", {jpeg.begin(), jpeg.end() - 2}, cut},
        {"a progressive JPEG cut between scans",
         {progressive.begin(), progressive.begin() + std::ptrdiff_t(progressive.size() * 2 / 3)},
         cut},
        {"a JPEG with a scan before its frame", badMarker,
         "画像として読めません。JPEG のデータが壊れています (Invalid JPEG file structure: SOS before SOF)。"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(testing::errorOf(
                      [&] { (void)LinuxImageDecoder::decodeBytes(row.bytes.data(), row.bytes.size()); }),
                  row.text);
    }
}

// A FIFO would block a plain open until someone writes to it.
TEST(LinuxImageDecoder, RefusesWhatIsNoRegularFileWithoutWaiting) {
    testing::TemporaryFolder folder;
    ASSERT_TRUE(folder.isValid());
    const std::filesystem::path fifo = folder.filePath("waiting.png");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    LinuxImageDecoder decoder;
    EXPECT_EQ(testing::errorOf([&] { (void)decoder.decode(fifo); }),
              "画像として読めません。普通のファイルではありません。");
}

// The fuzzer reads through the memory entry; the files go the same way.
TEST(LinuxImageDecoder, ReadsBytesInMemoryAsItReadsFiles) {
    testing::TemporaryFolder folder;
    ASSERT_TRUE(folder.isValid());
    std::vector<std::uint8_t> png;
    makeSystemImageEncoder()->encode(testing::noise({33, 7}, 5), ImageFormat::Png, png);
    const std::filesystem::path file = folder.filePath("a.png");
    ASSERT_TRUE(testing::writeBytes(file, std::string(png.begin(), png.end())));
    LinuxImageDecoder decoder;
    EXPECT_TRUE(testing::samePicture(LinuxImageDecoder::decodeBytes(png.data(), png.size()),
                                     decoder.decode(file), "memory-and-file"));
}

} // namespace
} // namespace pravelo

namespace pravelo {
namespace {

// The rows of `picture` as an 8-bit RGB PNG holds them before compression, each with `filter` (0-4).
std::vector<std::uint8_t> filteredRows(const Image &picture, int filter) {
    const std::size_t rowBytes = std::size_t(picture.width()) * 3;
    std::vector<std::uint8_t> raw;
    std::vector<std::uint8_t> previous(rowBytes, 0);
    for (int y = 0; y < picture.height(); ++y) {
        std::vector<std::uint8_t> row(rowBytes);
        for (std::size_t x = 0; x < rowBytes; x += 3) {
            const std::uint8_t *p = picture.row(y) + x;
            row[x] = p[2], row[x + 1] = p[1], row[x + 2] = p[0];
        }
        raw.push_back(std::uint8_t(filter));
        for (std::size_t i = 0; i < rowBytes; ++i) {
            const int a = i >= 3 ? row[i - 3] : 0, b = y > 0 ? previous[i] : 0,
                      c = y > 0 && i >= 3 ? previous[i - 3] : 0;
            const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
            const int predicted[] = {0, a, b, (a + b) / 2, pa <= pb && pa <= pc ? a : pb <= pc ? b : c};
            raw.push_back(std::uint8_t(row[i] - predicted[filter]));
        }
        previous = row;
    }
    return raw;
}

// A PNG file of `size` whose zlib stream comes in the IDAT chunks given.
std::vector<std::uint8_t> rgbPngFile(Size size, const std::vector<std::vector<std::uint8_t>> &idat,
                                     const char *extraChunk = nullptr) {
    std::vector<testing::PngChunk> chunks = {
        testing::ihdr(std::uint32_t(size.width), std::uint32_t(size.height), 8, 2, false)};
    if (extraChunk)
        chunks.push_back({extraChunk, {0, 0, 0, 0, 0, 0}});
    for (const std::vector<std::uint8_t> &data : idat)
        chunks.push_back({"IDAT", data});
    chunks.push_back({"IEND", {}});
    return testing::pngFile(chunks);
}

// An 8-bit RGB PNG of `picture` whose rows all use `filter`, deflated by zlib: what the program's own writer
// makes (Up, Sub) and what other writers make (None, Average, Paeth), all read the same.
std::vector<std::uint8_t> rgbPng(const Image &picture, int filter, const char *extraChunk = nullptr) {
    const std::vector<std::uint8_t> raw = filteredRows(picture, filter);
    uLongf size = compressBound(uLong(raw.size()));
    std::vector<std::uint8_t> deflated(size);
    compress2(deflated.data(), &size, raw.data(), uLong(raw.size()), 6);
    deflated.resize(size);
    return rgbPngFile(picture.size(), {deflated}, extraChunk);
}

// The same deflated by zlib with a flush after `flushRows` rows (Z_SYNC_FLUSH keeps the history, Z_FULL_FLUSH
// forgets it), the stream cut into two IDAT chunks there: the shape of a file compressed in two halves.
std::vector<std::uint8_t> flushedPng(const Image &picture, int filter, int flushRows, int flush) {
    std::vector<std::uint8_t> raw = filteredRows(picture, filter);
    const std::size_t cut = std::size_t(flushRows) * (1 + 3 * std::size_t(picture.width()));
    z_stream stream{};
    deflateInit(&stream, 6);
    std::vector<std::vector<std::uint8_t>> parts;
    for (const auto &[begin, end, mode] :
         {std::tuple{std::size_t(0), cut, flush}, std::tuple{cut, raw.size(), int(Z_FINISH)}}) {
        std::vector<std::uint8_t> out(compressBound(uLong(end - begin)) + 64);
        stream.next_in = raw.data() + begin;
        stream.avail_in = uInt(end - begin);
        stream.next_out = out.data();
        stream.avail_out = uInt(out.size());
        deflate(&stream, mode);
        out.resize(out.size() - stream.avail_out);
        parts.push_back(out);
    }
    deflateEnd(&stream);
    return rgbPngFile(picture.size(), parts);
}

// Noise, so that every filter has something to predict.
Image noise(Size size) {
    Image picture(size);
    std::uint32_t state = 12345;
    for (int y = 0; y < size.height; ++y)
        for (int x = 0; x < 3 * size.width; ++x) {
            state = state * 1664525u + 1013904223u;
            picture.row(y)[x] = std::uint8_t(state >> 24);
        }
    return picture;
}

bool sameRows(const Image &read, const Image &picture) {
    if (read.size() != picture.size())
        return false;
    for (int y = 0; y < picture.height(); ++y)
        if (std::memcmp(read.row(y), picture.row(y), std::size_t(picture.width()) * 3) != 0) {
            ADD_FAILURE() << "row " << y;
            return false;
        }
    return true;
}

// With and without the processor's byte shuffle.
TEST(LinuxImageDecoder, ReadsEveryRowFilterOfAnRgbPngExactly) {
    for (const SimdLevel level : {SimdLevel::Scalar, detectedSimdLevel()}) {
        const SimdLevel before = limitSimdLevel(level);
        // Rows whose stride is shorter than, equal to and longer than an inflated row with its filter byte.
        for (const Size size : {Size{1, 1}, Size{1, 9}, Size{9, 1}, Size{37, 23}, Size{4, 5}, Size{3, 5},
                                Size{5, 3}, Size{40, 7}}) {
            for (int filter = 0; filter <= 4; ++filter) {
                for (const char *extra : {static_cast<const char *>(nullptr), "tIME", "gAMA"}) {
                    SCOPED_TRACE(::testing::Message()
                                 << size.width << "x" << size.height << " filter " << filter
                                 << (extra ? " with " : "") << (extra ? extra : ""));
                    const Image picture = noise(size);
                    const std::vector<std::uint8_t> file = rgbPng(picture, filter, extra);
                    EXPECT_TRUE(sameRows(LinuxImageDecoder::decodeBytes(file.data(), file.size()), picture));
                }
            }
        }
        limitSimdLevel(before);
    }
}

// A file compressed in two halves is read in two; one that only looks so (a flush elsewhere, history kept
// over it, a lower half whose first row needs the one above, a wrong checksum) is read whole, as before.
TEST(LinuxImageDecoder, ReadsHalvesOnlyOfAFileCompressedInHalves) {
    const Image picture = noise({40, 21});
    std::vector<std::uint8_t> ours;
    makeSystemImageEncoder()->encode(testing::noise({1080, 251}, 9), ImageFormat::Png, ours);
    std::vector<std::uint8_t> badChecksum = ours;
    // The checksum ends the last IDAT chunk's data; the chunk's own CRC is made right again.
    const std::size_t iend = badChecksum.size() - 12;
    badChecksum[iend - 5] ^= 0x01;
    std::size_t lastIdat = 8;
    for (std::size_t at = 8; at < iend;
         at += 12 + (std::size_t(badChecksum[at]) << 24 | std::size_t(badChecksum[at + 1]) << 16 |
                     std::size_t(badChecksum[at + 2]) << 8 | badChecksum[at + 3]))
        lastIdat = at;
    const uLong crc = crc32(0, badChecksum.data() + lastIdat + 4, uInt(iend - 4 - lastIdat - 4));
    for (int i = 0; i < 4; ++i)
        badChecksum[iend - 4 + std::size_t(i)] = std::uint8_t(crc >> (24 - 8 * i));

    struct Row {
        const char *what;
        std::vector<std::uint8_t> file;
        Image expected;
    };
    const Row rows[] = {
        {"the program's own, in halves", ours, testing::noise({1080, 251}, 9)},
        {"history forgotten at the middle, Sub rows", flushedPng(picture, 1, 10, Z_FULL_FLUSH), picture},
        {"history forgotten at the middle, Up rows", flushedPng(picture, 2, 10, Z_FULL_FLUSH), picture},
        {"history forgotten off the middle", flushedPng(picture, 1, 4, Z_FULL_FLUSH), picture},
        {"history kept at the middle", flushedPng(picture, 4, 10, Z_SYNC_FLUSH), picture},
        // libpng, which the halves leave it to, trusts the chunks' own CRC.
        {"the program's own with a wrong checksum", badChecksum, testing::noise({1080, 251}, 9)},
    };
    for (const SimdLevel level : {SimdLevel::Scalar, detectedSimdLevel()}) {
        const SimdLevel before = limitSimdLevel(level);
        LinuxImageDecoder decoder;
        testing::TemporaryFolder folder;
        ASSERT_TRUE(folder.isValid());
        for (const Row &row : rows) {
            SCOPED_TRACE(row.what);
            EXPECT_TRUE(
                sameRows(LinuxImageDecoder::decodeBytes(row.file.data(), row.file.size()), row.expected));
            // From a file, with the second core.
            const std::filesystem::path file = folder.filePath("picture.png");
            ASSERT_TRUE(testing::writeBytes(file, std::string(row.file.begin(), row.file.end())));
            EXPECT_TRUE(sameRows(decoder.decode(file), row.expected));
        }
        limitSimdLevel(before);
    }
}

} // namespace
} // namespace pravelo
