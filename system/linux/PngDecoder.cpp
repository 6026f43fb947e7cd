#include "system/linux/PngDecoder.h"

#include "system/linux/PngFastPath.h"

#include "base/AppError.h"
#include "imaging/DecodeLimits.h"

#include <csetjmp>
#include <cstdio>

#include <png.h>

#include <optional>
#include <utility>

namespace pravelo {

namespace {

struct ReadState {
    char message[256];
};

// libpng's default handler prints to stderr before jumping; ours keeps the text for the exception that is
// raised once no libpng frame is left on the stack.
void errorFn(png_structp png, png_const_charp message) {
    auto *state = static_cast<ReadState *>(png_get_error_ptr(png));
    std::snprintf(state->message, sizeof state->message, "%s", message);
    png_longjmp(png, 1);
}

// Warnings (a bad CRC in a chunk that only describes the picture) leave it readable.
void warningFn(png_structp, png_const_charp) {}

class PngRead {
public:
    PngRead() {
        m_png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &m_state, errorFn, warningFn);
        m_info = m_png ? png_create_info_struct(m_png) : nullptr;
        if (!m_info)
            throw AppError(unreadablePicture("メモリが足りません。"));
    }
    ~PngRead() { png_destroy_read_struct(&m_png, &m_info, nullptr); }
    PngRead(const PngRead &) = delete;
    PngRead &operator=(const PngRead &) = delete;

    png_structp png() const { return m_png; }
    png_infop info() const { return m_info; }
    const char *message() const { return m_state.message; }

private:
    ReadState m_state{};
    png_structp m_png = nullptr;
    png_infop m_info = nullptr;
};

// Functions between setjmp and the return hold no object with a destructor: longjmp may leave them at any
// libpng call.
bool readHeader(png_structp png, png_infop info, std::FILE *stream, png_uint_32 *width, png_uint_32 *height) {
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_init_io(png, stream);
    png_read_info(png, info);
    *width = png_get_image_width(png, info);
    *height = png_get_image_height(png, info);
    return true;
}

// Every kind as blue, green and red of 8 bits, transparency composed onto white by libpng, which does it
// row by row, so that interlaced pictures are read straight into the picture's rows.
bool readPixels(png_structp png, png_infop info, Image *picture) {
    if (setjmp(png_jmpbuf(png)))
        return false;
    const bool alpha = (png_get_color_type(png, info) & PNG_COLOR_MASK_ALPHA) != 0 ||
                       png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    png_set_expand(png);
    png_set_scale_16(png);
    png_set_gray_to_rgb(png);
    if (alpha) {
        // In the output's terms: 8 bits, no gamma.
        png_color_16 white{0, 255, 255, 255, 255};
        png_set_background_fixed(png, &white, PNG_BACKGROUND_GAMMA_SCREEN, 0, PNG_FP_1);
    }
    png_set_bgr(png);
    // Every IDAT chunk's CRC-32 is checked already; zlib's Adler-32 over the inflated rows would be a second
    // pass over the whole picture for nothing.
    png_set_option(png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != std::size_t(picture->width()) * 3)
        png_error(png, "unexpected row size after conversion");
    for (int pass = 0; pass < passes; ++pass)
        for (int y = 0; y < picture->height(); ++y)
            png_read_row(png, picture->row(y), nullptr);
    // Up to the end chunk: a file cut after the last row is refused as well.
    png_read_end(png, nullptr);
    return true;
}

void refuseClaimedSize(PictureInput &input) {
    const std::vector<std::uint8_t> head = input.head(kHeadBytes);
    if (const auto refusal = claimedSizeRefusal(head.data(), head.size()))
        throw AppError(*refusal);
}

Size readSize(PictureInput &input, const PngRead &read) {
    refuseClaimedSize(input);
    png_uint_32 width = 0, height = 0;
    if (!readHeader(read.png(), read.info(), input.stream(), &width, &height))
        throw AppError(input.failure("PNG", read.message(), std::feof(input.stream()) != 0));
    if (const auto refusal = decodeRefusal(width, height))
        throw AppError(*refusal);
    return {int(width), int(height)};
}

} // namespace

Size probePng(PictureInput &input) {
    const PngRead read;
    return readSize(input, read);
}

Image decodePng(PictureInput &input, WorkerThread *helper) {
    refuseClaimedSize(input);
    if (std::optional<Image> ours = decodeSimplePng(input.stream(), helper))
        return std::move(*ours);
    const PngRead read;
    Image picture(readSize(input, read));
    if (!readPixels(read.png(), read.info(), &picture))
        throw AppError(input.failure("PNG", read.message(), std::feof(input.stream()) != 0));
    return picture;
}

} // namespace pravelo
