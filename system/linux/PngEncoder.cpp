#include "system/linux/PngEncoder.h"

#include "base/AppError.h"
#include "base/Text.h"

#include <csetjmp>
#include <cstdio>
#include <new>
#include <png.h>

namespace pravelo {

namespace {

struct WriteState {
    std::vector<std::uint8_t> *out;
    char message[256];
};

// libpng's default handler prints to stderr before jumping; ours keeps the text for the exception that is
// raised once no libpng frame is left on the stack.
void errorFn(png_structp png, png_const_charp message) {
    auto *state = static_cast<WriteState *>(png_get_error_ptr(png));
    std::snprintf(state->message, sizeof state->message, "%s", message);
    png_longjmp(png, 1);
}

void warningFn(png_structp, png_const_charp) {}

bool append(std::vector<std::uint8_t> &out, const png_byte *data, std::size_t length) noexcept {
    try {
        out.insert(out.end(), data, data + length);
    } catch (const std::bad_alloc &) {
        return false;
    }
    return true;
}

void writeFn(png_structp png, png_bytep data, png_size_t length) {
    auto *state = static_cast<WriteState *>(png_get_io_ptr(png));
    if (!append(*state->out, data, length))
        png_error(png, "out of memory for the compressed data");
}

void flushFn(png_structp) {}

// Holds no object with a destructor: longjmp may leave it at any libpng call.
bool compress(png_structp png, png_infop info, WriteState *state, const Image &image,
              const PngSettings &settings) {
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_write_fn(png, state, writeFn, flushFn);
    png_set_IHDR(png, info, static_cast<png_uint_32>(image.width()), static_cast<png_uint_32>(image.height()),
                 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, settings.compressionLevel);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP);
    // Fewer, larger IDAT chunks and fewer calls into writeFn.
    png_set_compression_buffer_size(png, 256 * 1024);
    png_write_info(png, info);
    png_set_bgr(png);
    for (int y = 0; y < image.height(); ++y)
        png_write_row(png, const_cast<png_bytep>(image.row(y)));
    png_write_end(png, nullptr);
    return true;
}

} // namespace

void encodePng(const Image &image, std::vector<std::uint8_t> &out, const PngSettings &settings) {
    if (image.isNull())
        throw AppError("空の画像は保存できません。");

    out.clear();
    WriteState state{&out, {}};
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &state, errorFn, warningFn);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    const bool ok = info && compress(png, info, &state, image, settings);
    png_destroy_write_struct(&png, &info);
    if (!ok) {
        out.clear();
        // The library's message, kept valid UTF-8 whatever bytes it holds.
        throw AppError("PNG 形式に変換できません。" + (state.message[0]
                                                           ? utf8FromUtf16(utf16FromUtf8(state.message))
                                                           : std::string("out of memory")));
    }
}

} // namespace pravelo
