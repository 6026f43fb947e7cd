// The core's PNG file, read back by a small reader of the test's own over zlib: every chunk and checksum is
// checked on the way, and the pixels must be the picture's. The systems' own decoders read it in
// tests/system.
#include "output/PngWriter.h"

#include "base/AppError.h"
#include "imaging/Image.h"
#include "support/SamePicture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>
#include <zlib.h>

namespace pravelo {
namespace {

std::uint32_t read32(const std::uint8_t *p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

int paeth(int a, int b, int c) {
    const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

struct Read {
    std::string complaint; // empty when the file is a whole, correct PNG
    Image picture;
    int idatChunks = 0;
};

Read failed(std::string complaint) {
    Read read;
    read.complaint = std::move(complaint);
    return read;
}

// Signature, IHDR first (8-bit RGB, no interlace), IDAT chunks of 64 KiB at most one after the other, IEND
// last with nothing after it, every CRC right; the IDATs one zlib stream whose Adler-32 inflate checks; the
// rows unfiltered by any of the five filters.
Read readPng(const std::vector<std::uint8_t> &file) {
    Read read;
    static const std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (file.size() < 8 || std::memcmp(file.data(), kSignature, 8) != 0)
        return failed("no PNG signature");
    std::vector<std::uint8_t> stream;
    int width = 0, height = 0;
    bool ended = false, idatsDone = false;
    for (std::size_t at = 8; at < file.size();) {
        if (ended)
            return failed("bytes after IEND");
        if (at + 12 > file.size())
            return failed("a chunk cut short");
        const std::uint32_t length = read32(&file[at]);
        if (length > file.size() - at - 12)
            return failed("a chunk longer than the file");
        const std::string type(reinterpret_cast<const char *>(&file[at + 4]), 4);
        const std::uint8_t *data = &file[at + 8];
        if (read32(data + length) != std::uint32_t(crc32(0, &file[at + 4], uInt(4 + length))))
            return failed("wrong CRC of " + type);
        if (at == 8 && type != "IHDR")
            return failed("the first chunk is " + type);
        if (type == "IHDR") {
            if (length != 13 || data[8] != 8 || data[9] != 2 || data[10] || data[11] || data[12])
                return failed("IHDR other than 8-bit RGB, deflate, no interlace");
            width = int(read32(data));
            height = int(read32(data + 4));
        } else if (type == "IDAT") {
            if (idatsDone)
                return failed("IDAT chunks apart");
            if (length > 64 * 1024)
                return failed("an IDAT chunk over 64 KiB");
            stream.insert(stream.end(), data, data + length);
            ++read.idatChunks;
        } else if (type == "IEND") {
            ended = true;
        } else {
            return failed("an unexpected chunk " + type);
        }
        idatsDone = idatsDone || (read.idatChunks > 0 && type != "IDAT");
        at += 12 + length;
    }
    if (!ended)
        return failed("no IEND");
    if (stream.size() < 2 || (stream[0] << 8 | stream[1]) % 31 != 0 || (stream[0] & 0x0F) != 8)
        return failed("no zlib header");

    const std::size_t rowBytes = 1 + 3 * std::size_t(width);
    std::vector<std::uint8_t> rows(rowBytes * std::size_t(height) + 1);
    z_stream z{};
    inflateInit(&z);
    z.next_in = stream.data();
    z.avail_in = uInt(stream.size());
    z.next_out = rows.data();
    z.avail_out = uInt(rows.size());
    const int result = inflate(&z, Z_FINISH);
    const std::size_t inflated = z.total_out;
    const bool trailing = z.avail_in != 0;
    const std::string message = z.msg ? std::string(": ") + z.msg : std::string();
    inflateEnd(&z);
    if (result != Z_STREAM_END)
        return failed("inflate " + std::to_string(result) + message);
    if (trailing)
        return failed("bytes after the zlib stream");
    if (inflated != rowBytes * std::size_t(height))
        return failed("the stream holds " + std::to_string(inflated) + " bytes of rows, not " +
                      std::to_string(rowBytes * std::size_t(height)));

    read.picture = Image(width, height);
    std::vector<std::uint8_t> previous(rowBytes, 0), current(rowBytes);
    for (int y = 0; y < height; ++y) {
        const std::uint8_t *in = &rows[std::size_t(y) * rowBytes];
        const int filter = in[0];
        if (filter > 4)
            return failed("filter type " + std::to_string(filter));
        for (std::size_t i = 1; i < rowBytes; ++i) {
            const int a = i > 3 ? current[i - 3] : 0, b = previous[i], c = i > 3 ? previous[i - 3] : 0;
            const int predictors[5] = {0, a, b, (a + b) / 2, paeth(a, b, c)};
            current[i] = std::uint8_t(in[i] + predictors[filter]);
        }
        for (int x = 0; x < width; ++x) {
            read.picture.row(y)[3 * x] = current[1 + 3 * std::size_t(x) + 2];
            read.picture.row(y)[3 * x + 1] = current[1 + 3 * std::size_t(x) + 1];
            read.picture.row(y)[3 * x + 2] = current[1 + 3 * std::size_t(x)];
        }
        std::swap(previous, current);
    }
    return read;
}

enum class Content { Noise, Screen };

// Noise gives literals only; "screen" gives what a desktop does: flat areas, a gradient, and text-like
// detail that repeats along and down the picture.
Image picture(Size size, Content content, unsigned seed) {
    Image image(size);
    std::mt19937 random(seed);
    for (int y = 0; y < size.height; ++y) {
        std::uint8_t *row = image.row(y);
        for (int x = 0; x < size.width; ++x) {
            std::uint8_t *p = row + 3 * x;
            if (content == Content::Noise) {
                p[0] = std::uint8_t(random());
                p[1] = std::uint8_t(random());
                p[2] = std::uint8_t(random());
            } else if (x < size.width / 3) {
                p[0] = p[1] = p[2] = 240; // a window's background
            } else if (x < 2 * size.width / 3) {
                p[0] = std::uint8_t(y / 4);
                p[1] = std::uint8_t(x / 3);
                p[2] = 90; // a wallpaper's gradient
            } else {
                const bool ink = ((x * 7) ^ (y * 13)) % 11 < 3 && y % 16 < 12; // glyphs in lines of text
                p[0] = p[1] = p[2] = ink ? 20 : 255;
            }
        }
    }
    return image;
}

struct Shape {
    const char *name;
    Size size;
};

const Shape kShapes[] = {
    {"one pixel", {1, 1}},
    {"one row", {1000, 1}},
    {"one column", {1, 1000}},
    {"odd width, one band", {101, 37}},
    {"one column on two bands", {1, 300'000}},
    {"one row too wide for a step of 64 KiB", {30'001, 2}},
    {"odd width and height on two bands", {513, 511}},
    {"a turned 1080p screen", {1080, 1920}},
};

TEST(PngWriter, ReadsBackAsThePictureAtEveryShape) {
    PngWriter writer; // one writer for all: its buffers are reused from the picture before
    std::vector<std::uint8_t> file;
    for (const Shape &shape : kShapes) {
        for (const Content content : {Content::Noise, Content::Screen}) {
            SCOPED_TRACE(::testing::Message()
                         << shape.name << (content == Content::Noise ? ", noise" : ", screen"));
            const Image expected =
                picture(shape.size, content, unsigned(shape.size.width + shape.size.height));
            writer.encode(expected, file);
            const Read read = readPng(file);
            ASSERT_EQ(read.complaint, "");
            EXPECT_TRUE(testing::samePicture(read.picture, expected, "png-writer"));
        }
    }
}

// A picture on two bands gives the same file as one written again after other pictures: nothing of a picture
// before, and nothing of the timing between the two cores, reaches the file.
TEST(PngWriter, WritesTheSameFileEveryTime) {
    const Image screen = picture({777, 1203}, Content::Screen, 3);
    std::vector<std::uint8_t> first, again;
    PngWriter writer;
    writer.encode(screen, first);
    writer.encode(picture({1200, 900}, Content::Noise, 4), again);
    writer.encode(screen, again);
    EXPECT_TRUE(first == again);
}

// The file reaches the disk while the rest is encoded: the early bytes are whole chunks of the final file,
// one after the other, after the signature and IHDR, and never its end.
TEST(PngWriter, HandsOverWholeChunksEarly) {
    const Image big = picture({2160, 3840}, Content::Noise, 5);
    PngWriter writer;
    std::vector<std::uint8_t> file;
    std::vector<std::pair<std::size_t, std::vector<std::uint8_t>>> early;
    writer.encode(big, file, {}, [&](std::size_t offset, const std::uint8_t *data, std::size_t size) {
        early.emplace_back(offset, std::vector<std::uint8_t>(data, data + size));
    });
    ASSERT_FALSE(early.empty());
    std::size_t next = 8 + 25;
    for (const auto &[offset, bytes] : early) {
        EXPECT_EQ(offset, next);
        ASSERT_LT(offset + bytes.size(), file.size());
        EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), file.begin() + std::ptrdiff_t(offset)));
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(&file[offset + 4]), 4), "IDAT");
        next = offset + bytes.size();
    }
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(&file[next + 4]), 4), "IDAT")
        << "the early bytes end where a chunk begins";
}

TEST(PngWriter, RejectsAnEmptyPicture) {
    PngWriter writer;
    std::vector<std::uint8_t> file;
    EXPECT_THROW(writer.encode(Image(), file), AppError);
}

} // namespace
} // namespace pravelo
