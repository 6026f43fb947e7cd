#include "platform/linux/JpegEncoder.h"
#include "platform/linux/PngEncoder.h"
#include "platform/AppError.h"

#include <QImage>
#include <QRandomGenerator>
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <thread>

namespace pravelo {
namespace {

// Odd widths make Qt pad every row, so an encoder that ignores the stride shifts the rows.
const QSize oddSizes[] = {{1, 1}, {3, 2}, {7, 5}, {101, 37}, {255, 17}};

QImage noise(QSize size, quint32 seed) {
    QImage image(size, QImage::Format_BGR888);
    QRandomGenerator random(seed);
    for (int y = 0; y < image.height(); ++y) {
        uchar *row = image.scanLine(y);
        for (int x = 0; x < image.width() * 3; ++x)
            row[x] = static_cast<uchar>(random.bounded(256));
    }
    return image;
}

// Smooth content (two levels per pixel at most) that differs per row and column and per channel, which
// JPEG keeps close even with halved chroma.
QImage gradient(QSize size) {
    const auto triangle = [](int i) { return i % 128 < 64 ? i % 128 : 127 - i % 128; };
    QImage image(size, QImage::Format_BGR888);
    for (int y = 0; y < image.height(); ++y) {
        uchar *row = image.scanLine(y);
        for (int x = 0; x < image.width(); ++x) {
            row[3 * x] = static_cast<uchar>(60 + 2 * triangle(x));
            row[3 * x + 1] = static_cast<uchar>(200 - 2 * triangle(y));
            row[3 * x + 2] = 128;
        }
    }
    return image;
}

QImage decode(const std::vector<std::uint8_t> &bytes) {
    QImage image;
    image.loadFromData(bytes.data(), static_cast<int>(bytes.size()));
    return image.convertToFormat(QImage::Format_BGR888);
}

::testing::AssertionResult samePixels(const QImage &a, const QImage &b) {
    if (a.size() != b.size())
        return ::testing::AssertionFailure() << "sizes differ";
    for (int y = 0; y < a.height(); ++y) {
        if (std::memcmp(a.constScanLine(y), b.constScanLine(y), static_cast<std::size_t>(a.width()) * 3) != 0)
            return ::testing::AssertionFailure() << "row " << y << " differs";
    }
    return ::testing::AssertionSuccess();
}

TEST(PngEncoder, DecodesToExactlyTheSamePixels) {
    std::vector<std::uint8_t> bytes;
    for (const QSize size : oddSizes) {
        SCOPED_TRACE(::testing::Message() << size.width() << "x" << size.height());
        const QImage picture = noise(size, static_cast<quint32>(size.width() * 1000 + size.height()));
        encodePng(picture, bytes); // the buffer is reused from the previous size on purpose
        EXPECT_TRUE(samePixels(decode(bytes), picture));
    }
}

TEST(PngEncoder, ConvertsOtherPixelFormats) {
    const QImage original = noise({13, 7}, 7);
    std::vector<std::uint8_t> bytes;
    encodePng(original.convertToFormat(QImage::Format_RGB32), bytes);
    EXPECT_TRUE(samePixels(decode(bytes), original));
}

TEST(JpegEncoder, DecodesToTheSameSizeAndClosePixels) {
    std::vector<std::uint8_t> bytes;
    for (const ChromaSubsampling subsampling : {ChromaSubsampling::Yuv420, ChromaSubsampling::Yuv444}) {
        for (const QSize size : oddSizes) {
            SCOPED_TRACE(::testing::Message() << size.width() << "x" << size.height() << " subsampling "
                                              << static_cast<int>(subsampling));
            const QImage picture = gradient(size);
            encodeJpeg(picture, bytes, JpegSettings{90, subsampling});
            const QImage decoded = decode(bytes);
            EXPECT_EQ(decoded.size(), picture.size());
            if (decoded.size() != picture.size())
                continue; // the next row still runs
            long long totalError = 0;
            int worst = 0;
            for (int y = 0; y < picture.height(); ++y) {
                for (int x = 0; x < picture.width() * 3; ++x) {
                    const int error = std::abs(decoded.constScanLine(y)[x] - picture.constScanLine(y)[x]);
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
    QImage picture(16, 16, QImage::Format_BGR888);
    for (int x = 0; x < 16; ++x) {
        for (int y = 0; y < 16; ++y)
            picture.setPixelColor(x, y, x % 2 ? QColor(Qt::red) : QColor(Qt::blue));
    }
    std::vector<std::uint8_t> bytes;
    encodeJpeg(picture, bytes, JpegSettings{90, ChromaSubsampling::Yuv444});
    EXPECT_GT(decode(bytes).pixelColor(5, 8).red(), 200);
    encodeJpeg(picture, bytes, JpegSettings{90, ChromaSubsampling::Yuv420});
    EXPECT_LT(decode(bytes).pixelColor(5, 8).red(), 200);
}

// The halves encoded on two cores must join into the very picture one encoder makes: a wrong restart marker,
// DC prediction or height would shift or recolour everything below the cut. Sizes put the cut on and off the
// middle and leave partial blocks at the bottom and the right.
TEST(JpegEncoder, TwoCoreFileDecodesToTheSamePixelsAsOneEncoder) {
    const QSize sizes[] = {{1080, 1920}, {1000, 1001}, {777, 403}, {2160, 3840}};
    JpegEncoder keptEncoder;
    for (const ChromaSubsampling subsampling : {ChromaSubsampling::Yuv420, ChromaSubsampling::Yuv444}) {
        for (const QSize size : sizes) {
            SCOPED_TRACE(::testing::Message() << size.width() << "x" << size.height() << " subsampling "
                                              << static_cast<int>(subsampling));
            QImage picture = gradient(size);
            for (int y = 0; y < size.height(); y += 7) // sharp detail across block and cut edges
                std::memset(picture.scanLine(y), (y * 37) & 0xff, std::size_t(size.width()) * 3 / 2);
            std::vector<std::uint8_t> single, split, scratch, kept;
            encodeJpeg(picture, single, JpegSettings{90, subsampling, false});
            encodeJpeg(picture, split, scratch, JpegSettings{90, subsampling, true});
            // The encoder kept between pictures hands every picture to the same waiting worker.
            keptEncoder.encode(picture, kept, JpegSettings{90, subsampling, true});
            EXPECT_EQ(kept, split);
            const QImage one = decode(single);
            const QImage two = decode(split);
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
    for (const QSize size : {QSize(1080, 1920), QSize(777, 403), QSize(7, 5)}) {
        SCOPED_TRACE(::testing::Message() << size.width() << "x" << size.height());
        const QImage picture = noise(size, 7);
        std::vector<std::uint8_t> finished, produced;
        encoder.encode(picture, finished);

        QImage target(size, QImage::Format_BGR888);
        target.fill(Qt::black);
        std::vector<std::atomic<int>> written(std::size_t(size.height()));
        uchar *bits = target.bits();
        const qsizetype stride = target.bytesPerLine();
        std::vector<std::pair<std::size_t, std::vector<std::uint8_t>>> early;
        encoder.encode(
            target, produced, {},
            [&](int first, int count) {
                for (int y = first; y < first + count; ++y) {
                    std::memcpy(bits + y * stride, picture.constScanLine(y), std::size_t(size.width()) * 3);
                    ++written[std::size_t(y)];
                }
            },
            [&](std::size_t offset, const std::uint8_t *data, std::size_t n) {
                early.emplace_back(offset, std::vector<std::uint8_t>(data, data + n));
            });
        EXPECT_EQ(produced, finished);
        if (size.height() > 1000) {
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
    EXPECT_THROW(encodeJpeg(QImage(), bytes), AppError);
    EXPECT_THROW(encodePng(QImage(), bytes), AppError);
}

TEST(JpegEncoder, ReportsLibraryErrorsInsteadOfExiting) {
    // Wider than JPEG allows: libjpeg's own handler would end the process here.
    QImage tooWide(70000, 1, QImage::Format_BGR888);
    ASSERT_FALSE(tooWide.isNull());
    tooWide.fill(Qt::white);
    std::vector<std::uint8_t> bytes;
    try {
        encodeJpeg(tooWide, bytes);
        FAIL() << "a picture wider than 65500 pixels was encoded";
    } catch (const AppError &error) {
        EXPECT_FALSE(error.message().isEmpty());
    }
    // The encoder is still usable afterwards.
    encodeJpeg(gradient({8, 8}), bytes);
    EXPECT_EQ(decode(bytes).size(), QSize(8, 8));
}

// Tall enough to be split: both halves fail, one of them on the kept worker, which must report it and
// still take the next picture.
TEST(JpegEncoder, KeptWorkerReportsAFailedHalfAndCarriesOn) {
    QImage tooWide(70000, 16, QImage::Format_BGR888);
    ASSERT_FALSE(tooWide.isNull());
    tooWide.fill(Qt::white);
    JpegEncoder encoder;
    std::vector<std::uint8_t> bytes;
    EXPECT_THROW(encoder.encode(tooWide, bytes), AppError);
    encoder.encode(gradient({1000, 1001}), bytes);
    EXPECT_EQ(decode(bytes).size(), QSize(1000, 1001));
}

TEST(PngEncoder, ReportsLibraryErrorsInsteadOfAborting) {
    // libpng refuses rows wider than its user limit of 1,000,000 pixels by default.
    QImage tooWide(1'000'001, 1, QImage::Format_BGR888);
    ASSERT_FALSE(tooWide.isNull());
    tooWide.fill(Qt::white);
    std::vector<std::uint8_t> bytes;
    EXPECT_THROW(encodePng(tooWide, bytes), AppError);
}

} // namespace
} // namespace pravelo
