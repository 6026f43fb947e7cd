#pragma once

// The PNG writer the program had before the core's own, kept in the benchmarks as "before": libpng on one
// core, zlib level 1, Up filter, 256 KiB IDAT chunks; and libpng at its defaults, the yardstick of size.
#include "imaging/Image.h"
#include "ports/ImageEncoder.h"

#include <png.h>

#include <cstdint>
#include <vector>

namespace pravelo::bench {

inline void appendPngBytes(png_structp png, png_bytep data, png_size_t length) {
    auto *out = static_cast<std::vector<std::uint8_t> *>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

inline void encodeLibpngLevel1(const Image &image, std::vector<std::uint8_t> &out) {
    out.clear();
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        out.clear();
        return;
    }
    png_set_write_fn(png, &out, appendPngBytes, nullptr);
    png_set_IHDR(png, info, png_uint_32(image.width()), png_uint_32(image.height()), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, 1);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP);
    png_set_compression_buffer_size(png, 256 * 1024);
    png_write_info(png, info);
    png_set_bgr(png);
    for (int y = 0; y < image.height(); ++y)
        png_write_row(png, const_cast<png_bytep>(image.row(y)));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
}

inline void encodeLibpngDefault(const Image &image, std::vector<std::uint8_t> &out) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = png_uint_32(image.width());
    png.height = png_uint_32(image.height());
    png.format = PNG_FORMAT_BGR;
    png_alloc_size_t size = 0;
    png_image_write_get_memory_size(png, size, 0, image.bits(), png_int_32(image.stride()), nullptr);
    out.resize(size);
    png_image_write_to_memory(&png, out.data(), &size, 0, image.bits(), png_int_32(image.stride()), nullptr);
    out.resize(size);
}

// The encoder port over the former PNG writer (PNG only), for ImageFileWriter and the hand-in press.
class LibpngLevel1Encoder final : public ImageEncoder {
public:
    void encode(const Image &picture, ImageFormat, std::vector<std::uint8_t> &out, const RowSource &rows = {},
                const ByteSink & = {}) override {
        if (rows)
            rows(0, picture.height());
        encodeLibpngLevel1(picture, out);
    }
};

} // namespace pravelo::bench
