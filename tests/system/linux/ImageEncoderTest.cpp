// The Linux encoders: the contract's decoders (libjpeg-turbo and libpng themselves), and what only these
// encoders do: JPEG on two cores joined at a restart marker, bytes handed over while encoding, a choice of
// chroma; the PNG files' size against libpng's own.
#include "ImageEncoderContract.h"
#include "base/AppError.h"
#include "imaging/URotateImage.h"
#include "support/SamePicture.h"
#include "system/linux/JpegEncoder.h"
#include "system/linux/LinuxImageEncoder.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <jpeglib.h>
#include <png.h>
#include <thread>

namespace pravelo {
namespace {

using testing::fill;
using testing::gradient;
using testing::noise;
using testing::redAt;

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

class LibraryDecoder final : public testing::SystemDecoder {
public:
    Image decode(const std::vector<std::uint8_t> &bytes, ImageFormat format) override {
        return format == ImageFormat::Jpeg ? decodeJpeg(bytes) : decodePng(bytes);
    }
};

// A fresh encoder for each picture: the lower half goes to a thread started for that picture alone.
void encodeJpeg(const Image &picture, std::vector<std::uint8_t> &out, const JpegSettings &settings = {}) {
    JpegEncoder encoder;
    encoder.encode(picture, out, settings);
}

// Halved chroma must stay as close as full chroma on smooth content.
TEST(JpegEncoder, DecodesToClosePixelsWithHalvedChroma) {
    std::vector<std::uint8_t> bytes;
    for (const Size size : testing::kOddSizes) {
        SCOPED_TRACE(::testing::Message() << size.width << "x" << size.height);
        const Image picture = gradient(size);
        encodeJpeg(picture, bytes, JpegSettings{90, ChromaSubsampling::Yuv420});
        EXPECT_TRUE(testing::closePixels(decodeJpeg(bytes), picture));
    }
}

TEST(JpegEncoder, KeepsChromaDetailOnlyWithFullResolutionChroma) {
    // 4:2:0 averages the red and blue columns to purple, 4:4:4 keeps them apart.
    Image picture(16, 16);
    testing::paintRedBlueColumns(picture);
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
            EXPECT_TRUE(testing::samePicture(two, one, "jpeg-two-cores"));
            const std::uint8_t restart[] = {0xFF, 0xD0};
            if (std::thread::hardware_concurrency() >
                1) { // otherwise there is one encoder and nothing to join
                EXPECT_NE(std::search(split.begin(), split.end(), std::begin(restart), std::end(restart)),
                          split.end());
            }
        }
    }
}

// The contract checks that early bytes are the file's own; here, that a large file is handed over at all and
// that the tables before the scan (over a kilobyte) are held back.
TEST(JpegEncoder, HandsOverALargeFileWhileEncodingButNotItsHeaders) {
    JpegEncoder encoder;
    const Image picture = noise({1080, 1920}, 7);
    std::vector<std::uint8_t> bytes;
    std::size_t first = 0;
    bool any = false;
    encoder.encode(picture, bytes, {}, {}, [&](std::size_t offset, const std::uint8_t *, std::size_t) {
        if (!any)
            first = offset;
        any = true;
    });
    EXPECT_TRUE(any) << "a large file is handed over while it is encoded";
    EXPECT_GE(first, 1024u) << "the headers are not handed over";
}

// libpng at its defaults (zlib level 6, a filter chosen per row) as a yardstick: the quick PNG of a press may
// be a quarter larger at most, on the bench desktops as they are and turned as a press turns them.
TEST(LinuxImageEncoder, PngStaysWithinAQuarterOfLibpngsDefaultSize) {
    LibraryDecoder decoder;
    LinuxImageEncoder encoder;
    for (const char *file : {"desktop1920x1080.png", "desktop3840x2160.png"}) {
        const Image desktop = testing::benchPicture(decoder, file);
        if (desktop.isNull())
            GTEST_SKIP() << "no bench pictures in " << PRAVELO_BENCH_DATA_DIR;
        Image turned;
        RotateImage(desktop, turned, 270.0f);
        for (const Image *picture : {&desktop, static_cast<const Image *>(&turned)}) {
            SCOPED_TRACE(::testing::Message() << file << (picture == &turned ? ", turned" : ""));
            png_image png{};
            png.version = PNG_IMAGE_VERSION;
            png.width = png_uint_32(picture->width());
            png.height = png_uint_32(picture->height());
            png.format = PNG_FORMAT_BGR;
            png_alloc_size_t libpngSize = 0;
            ASSERT_TRUE(png_image_write_get_memory_size(png, libpngSize, 0, picture->bits(),
                                                        png_int_32(picture->stride()), nullptr));
            std::vector<std::uint8_t> ours;
            encoder.encode(*picture, ImageFormat::Png, ours);
            EXPECT_LE(double(ours.size()), 1.25 * double(libpngSize))
                << ours.size() << " bytes against libpng's " << libpngSize;
        }
    }
}

} // namespace

namespace testing {

std::unique_ptr<SystemDecoder> makeSystemDecoder() {
    return std::make_unique<LibraryDecoder>();
}

bool systemJpegTakesOptions() {
    return true;
}

} // namespace testing
} // namespace pravelo
