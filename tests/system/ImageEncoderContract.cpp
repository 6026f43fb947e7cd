/*
 * Makes test pictures, encodes them with the system's encoder and judges the result by decoding it
 * again: PNG must come back byte for byte, JPEG within the error limits of closePixels. The
 * picture makers and closePixels are shared helpers with external linkage; the fixtures and the
 * JPEG header reader stay private to the unnamed namespace. A fixture builds one encoder and one
 * decoder per test, and a test passes one byte buffer through successive encodes, so leftovers
 * from an earlier picture would show. Rows produced during encoding and recovery after a failure
 * have tests of their own.
 */
#include "ImageEncoderContract.h"

#include "base/AppError.h"
#include "imaging/URotateImage.h"
#include "support/SamePicture.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>

namespace pravelo::testing {

// The generator is seeded afresh on each call, so the same size and seed give the same picture
// again. Tests rely on this when they rebuild the expected picture instead of keeping it.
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

// Smooth on purpose: neighbouring pixels differ by at most 2 in a channel, so a lossy codec stays
// within the limits of closePixels, which noise would not.
Image gradient(Size size) {
    // Rises 0 to 63 and falls back to 0 over 128 steps, with both turns doubled: i = 63 and 64
    // give 63, i = 127 and 128 give 0. There is no jump at the wrap, blue stays within 60 to 186
    // and green within 74 to 200, so the casts to a byte lose nothing.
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

// Even columns become pure blue and odd ones pure red, in the first 16 columns at most; the rest
// of the picture keeps its content.
void paintRedBlueColumns(Image &image) {
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < std::min(16, image.width()); ++x) {
            std::uint8_t *pixel = image.row(y) + 3 * x;
            pixel[0] = x % 2 ? 0 : 255; // blue
            pixel[1] = 0;
            pixel[2] = x % 2 ? 255 : 0; // red
        }
    }
}

void fill(Image &image, std::uint8_t value) {
    for (int y = 0; y < image.height(); ++y)
        std::memset(image.row(y), value, std::size_t(image.width()) * 3);
}

// Gives an empty Image when the file cannot be opened, which the caller tells by isNull() and
// turns into a skipped test.
Image benchPicture(SystemDecoder &decoder, const char *fileName) {
    std::ifstream in(std::filesystem::path(PRAVELO_BENCH_DATA_DIR) / fileName, std::ios::binary);
    if (!in)
        return {};
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    return decoder.decode(bytes, ImageFormat::Png);
}

::testing::AssertionResult closePixels(const Image &decoded, const Image &picture) {
    // Checked first because the loops below index both pictures by the size of one.
    if (decoded.size() != picture.size())
        return ::testing::AssertionFailure() << "decoded " << decoded.width() << "x" << decoded.height()
                                             << " instead of " << picture.width() << "x" << picture.height();
    // Wider than int because a large picture can overflow it: 3840x2160 pixels with 3 channels,
    // each off by 255, add up to about 6.3 billion.
    long long totalError = 0;
    int worst = 0;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width() * 3; ++x) {
            const int error = std::abs(decoded.row(y)[x] - picture.row(y)[x]);
            totalError += error;
            worst = std::max(worst, error);
        }
    }
    // The worst error catches a few badly wrong pixels, the mean a slight shift over the whole
    // picture. Two empty pictures give 0/0 here, which compares false below and so counts as a
    // failure.
    const double mean = static_cast<double>(totalError) / (picture.width() * picture.height() * 3);
    if (worst <= 12 && mean <= 3.0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "worst error " << worst << " (12 at most), mean " << mean << " (3 at most)";
}

namespace {

const char *nameOf(ImageFormat format) {
    return format == ImageFormat::Jpeg ? "Jpeg" : "Png";
}

// The sampling factors (horizontal, vertical) of each component in a baseline or progressive JPEG's frame
// header; empty when there is none before the scan.
std::vector<std::pair<int, int>> samplingFactors(const std::vector<std::uint8_t> &file) {
    // Skips the two-byte start marker; the segments follow it.
    std::size_t at = 2;
    while (at + 4 <= file.size() && file[at] == 0xFF) {
        const std::uint8_t marker = file[at + 1];
        const std::size_t length = std::size_t(file[at + 2]) << 8 | file[at + 3];
        // Entropy-coded data follows the scan header, so stepping by segment lengths would no
        // longer land on markers.
        if (marker == 0xDA)
            break;
        // Counted from the marker, the component count is at byte 9 and three bytes per component
        // follow: id, sampling, table. The sampling of component c is therefore at 11 + 3c, with
        // 0x21 meaning 2 horizontally and 1 vertically. A header cut short yields fewer entries
        // than it claims.
        if ((marker == 0xC0 || marker == 0xC1 || marker == 0xC2) && at + 10 <= file.size()) {
            std::vector<std::pair<int, int>> factors;
            const int components = file[at + 9];
            for (int c = 0; c < components && at + 12 + 3 * std::size_t(c) <= file.size(); ++c) {
                const std::uint8_t sampling = file[at + 11 + 3 * std::size_t(c)];
                factors.emplace_back(sampling >> 4, sampling & 0x0F);
            }
            return factors;
        }
        // The length counts its own two bytes but not the marker: a segment at 2 with length 16 is
        // followed by the next one at 20.
        at += 2 + length;
    }
    return {};
}

class SystemImageEncoder : public ::testing::Test {
protected:
    // Members are built in the order declared and destroyed in reverse, so the decoder also goes
    // before the encoder does.
    std::unique_ptr<ImageEncoder> encoder = makeSystemImageEncoder();
    std::unique_ptr<SystemDecoder> decoder = makeSystemDecoder(); // after the encoder: see makeSystemDecoder
};

// Tests on this fixture run once per format; those on the base fixture run once and name their
// format themselves.
class SystemImageEncoderFormat : public SystemImageEncoder,
                                 public ::testing::WithParamInterface<ImageFormat> {};

TEST_P(SystemImageEncoderFormat, DecodesToThePicture) {
    const ImageFormat format = GetParam();
    std::vector<std::uint8_t> bytes;
    for (const Size size : kOddSizes) {
        SCOPED_TRACE(::testing::Message() << size.width << "x" << size.height);
        if (format == ImageFormat::Png) {
            // The seed comes from the size, 7x5 giving 7005, so a picture left over from another
            // size would not match.
            const Image picture = noise(size, static_cast<unsigned>(size.width * 1000 + size.height));
            encoder->encode(picture, format, bytes); // the buffer is reused from the previous size on purpose
            EXPECT_TRUE(samePicture(decoder->decode(bytes, format), picture, "png-noise"));
        } else {
            const Image picture = gradient(size);
            encoder->encode(picture, format, bytes);
            EXPECT_TRUE(closePixels(decoder->decode(bytes, format), picture));
        }
    }
}

// Rows written by the caller's source just before the codec reads them, each row once and, on each thread
// that encodes, band after band: the same file as from the finished picture. Bytes handed over early follow
// each other, are the file's own at their places, and leave out the headers and the end.
TEST_P(SystemImageEncoderFormat, RowsWrittenWhileEncodingGiveTheSameFile) {
    const ImageFormat format = GetParam();
    for (const Size size : {Size{1080, 1920}, Size{777, 403}, Size{255, 17}, Size{7, 5}}) {
        SCOPED_TRACE(::testing::Message() << size.width << "x" << size.height);
        const Image picture = noise(size, 11);
        std::vector<std::uint8_t> finished, produced;
        encoder->prepare();
        encoder->encode(picture, format, finished);

        Image target(size);
        // Black rows stand out against the noise: a row the codec reads before the source has
        // written it changes the file.
        fill(target, 0);
        // One counter per row, starting at zero and atomic because bands may arrive on several
        // threads at once.
        std::vector<std::atomic<int>> written(std::size_t(size.height));
        std::mutex bandsLock;
        std::map<std::thread::id, int> nextRowOf;
        bool bandsInOrder = true;
        std::vector<std::pair<std::size_t, std::vector<std::uint8_t>>> early;
        encoder->prepare();
        encoder->encode(
            target, format, produced,
            [&](int first, int count) {
                {
                    // Guards the map and the flag only. The rows are copied outside it, so threads
                    // working on different bands do not wait for each other.
                    const std::lock_guard<std::mutex> lock(bandsLock);
                    // A thread's first band may start anywhere and sets the expectation; each
                    // later one must start where the last ended. After rows 0 to 15, a band from
                    // 16 passes and one from 32 clears the flag.
                    const auto [at, isNew] = nextRowOf.try_emplace(std::this_thread::get_id(), first);
                    bandsInOrder = bandsInOrder && (isNew || at->second == first);
                    at->second = first + count;
                }
                for (int y = first; y < first + count; ++y) {
                    std::memcpy(target.row(y), picture.row(y), std::size_t(size.width) * 3);
                    ++written[std::size_t(y)];
                }
            },
            [&](std::size_t offset, const std::uint8_t *data, std::size_t n) {
                // Copied because the comparison with the finished file happens after encode has
                // returned.
                early.emplace_back(offset, std::vector<std::uint8_t>(data, data + n));
            });
        EXPECT_EQ(produced, finished);
        EXPECT_TRUE(std::all_of(written.begin(), written.end(), [](const auto &n) { return n == 1; }));
        EXPECT_TRUE(bandsInOrder) << "each thread's rows come in order, each band after the one before";
        // Handing over nothing early is allowed: the 1 then satisfies the check below and the loop
        // has nothing to do.
        std::size_t next = early.empty() ? 1 : early.front().first;
        EXPECT_GT(next, 0u) << "the headers are not handed over";
        for (const auto &[offset, bytes] : early) {
            EXPECT_EQ(offset, next);
            // At least two bytes must remain for the end of the file. It is an assertion that
            // stops the test because the comparison below would otherwise read past the end of the
            // file.
            ASSERT_LE(offset + bytes.size() + 2, produced.size());
            EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), produced.begin() + std::ptrdiff_t(offset)));
            next = offset + bytes.size();
        }
    }
}

// Every shape a monitor or a turn can give, one and two cores' worth: one row, one column, odd widths, and
// the bench desktops as they are and turned as a press turns them, each read back by the system itself.
TEST_F(SystemImageEncoder, PngDecodesToThePictureAtEveryShape) {
    struct Shape {
        const char *name;
        Size size;
    };
    const Shape shapes[] = {{"one row", {1000, 1}},
                            {"one column", {1, 1000}},
                            {"odd width, two cores' worth", {513, 511}},
                            {"one column, two cores' worth", {1, 270'001}},
                            {"a turned 1080p screen", {1080, 1920}}};
    std::vector<std::uint8_t> bytes;
    for (const Shape &shape : shapes) {
        SCOPED_TRACE(shape.name);
        const Image picture = noise(shape.size, unsigned(shape.size.width));
        encoder->encode(picture, ImageFormat::Png, bytes);
        EXPECT_TRUE(samePicture(decoder->decode(bytes, ImageFormat::Png), picture, "png-shape"));
    }
    for (const char *file : {"desktop1920x1080.png", "desktop3840x2160.png"}) {
        SCOPED_TRACE(file);
        const Image desktop = benchPicture(*decoder, file);
        // Leaves the test at the first picture that is not there; the shapes above have been
        // checked by then.
        if (desktop.isNull())
            GTEST_SKIP() << "no bench pictures in " << PRAVELO_BENCH_DATA_DIR;
        Image turned;
        RotateImage(desktop, turned, 270.0f);
        // The cast gives both entries the same pointer type, without which the list's type could
        // not be deduced.
        for (const Image *picture : {&desktop, static_cast<const Image *>(&turned)}) {
            encoder->encode(*picture, ImageFormat::Png, bytes);
            EXPECT_TRUE(samePicture(decoder->decode(bytes, ImageFormat::Png), *picture, "png-desktop"));
        }
    }
}

TEST_P(SystemImageEncoderFormat, RejectsAnEmptyPicture) {
    std::vector<std::uint8_t> bytes;
    EXPECT_THROW(encoder->encode(Image(), GetParam(), bytes), AppError);
}

INSTANTIATE_TEST_SUITE_P(, SystemImageEncoderFormat, ::testing::Values(ImageFormat::Jpeg, ImageFormat::Png),
                         [](const ::testing::TestParamInfo<ImageFormat> &info) {
                             // The suffix of the test's name, so a failure shows its format.
                             return nameOf(info.param);
                         });

// Quality 90 with full-resolution chroma: red and blue columns stay apart.
TEST_F(SystemImageEncoder, JpegKeepsFullResolutionChroma) {
    Image picture = gradient({64, 32});
    paintRedBlueColumns(picture);
    std::vector<std::uint8_t> bytes;
    encoder->encode(picture, ImageFormat::Jpeg, bytes);
    const Image decoded = decoder->decode(bytes, ImageFormat::Jpeg);
    ASSERT_EQ(decoded.size(), picture.size());
    // Read from the file itself, so the choice to skip or go on rests on what was written and the
    // skip message can quote it.
    const auto factors = samplingFactors(bytes);
    ASSERT_EQ(factors.size(), 3u);
    if (!systemJpegTakesOptions())
        GTEST_SKIP() << "this system's JPEG encoder ignores the chroma option (it wrote luma at "
                     << factors[0].first << "x" << factors[0].second << ")";
    for (const auto &[horizontal, vertical] : factors) {
        EXPECT_EQ(horizontal, 1);
        EXPECT_EQ(vertical, 1);
    }
    // Column 5 was painted red and column 4 blue. If such a pair shared one averaged chroma value,
    // their reds would come out near 150 and 104, and both limits would be missed.
    EXPECT_GT(redAt(decoded, 5, 8), 200);
    EXPECT_LT(redAt(decoded, 4, 8), 60);
}

TEST_F(SystemImageEncoder, ReportsJpegFailuresWithTheReasonAndCarriesOn) {
    const std::string lead = "JPEG 形式に変換できません。";
    std::vector<std::uint8_t> bytes;
    // Wider than JPEG allows: in one piece, and tall enough that an encoder on two cores splits it and both
    // halves fail (one of them on a kept worker, which must still take the next picture).
    for (const int height : {1, 16}) {
        SCOPED_TRACE(::testing::Message() << "70000x" << height);
        Image tooWide(70000, height);
        // An empty picture is refused as well, so without this check the test could pass for the
        // wrong reason.
        ASSERT_FALSE(tooWide.isNull());
        fill(tooWide, 255);
        try {
            encoder->encode(tooWide, ImageFormat::Jpeg, bytes);
            ADD_FAILURE() << "a picture wider than 65535 pixels was encoded";
        } catch (const AppError &error) {
            // Searching backwards from position 0 can match only there, so this tests that the
            // message begins with the lead.
            EXPECT_EQ(error.message().rfind(lead, 0), 0u) << error.message();
            EXPECT_GT(error.message().size(), lead.size()) << "the system's reason follows";
        }
        // The same encoder and buffer must serve the next picture straight after the failure; only
        // its size is compared here.
        encoder->encode(gradient({1000, 1001}), ImageFormat::Jpeg, bytes);
        EXPECT_EQ(decoder->decode(bytes, ImageFormat::Jpeg).size(), (Size{1000, 1001}));
    }
}

} // namespace
} // namespace pravelo::testing
