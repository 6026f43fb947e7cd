/*
 * Converts the compositor's raw copy of an output into an upright 24-bit image. shmPixelLayout
 * translates the buffer's format, and pictureOfOutput uses that layout to convert the rows,
 * putting them top first and then undoing the output's transform. An untransformed output is
 * written straight to the result, while a turned or mirrored one passes through an intermediate
 * image.
 */
#include "qt/platform/wayland/ScreencopyPicture.h"

#include <wayland-client-protocol.h>

namespace pravelo {

std::optional<PixelLayout> shmPixelLayout(std::uint32_t format) {
    switch (format) {
    // The variants with and without alpha share one layout, as the colours sit in the same bits.
    // The ABGR pair below differs by having red and blue exchanged.
    case WL_SHM_FORMAT_ARGB8888:
    case WL_SHM_FORMAT_XRGB8888:
        return PixelLayout{32, 0xff0000, 0x00ff00, 0x0000ff, true};
    case WL_SHM_FORMAT_ABGR8888:
    case WL_SHM_FORMAT_XBGR8888:
        return PixelLayout{32, 0x0000ff, 0x00ff00, 0xff0000, true};
    default:
        return std::nullopt;
    }
}

namespace {

// Where the pixel (u, v) of the picture as shown lies in a w x h buffer. The compositor draws the layout
// into the buffer turned by the transform (90 is a quarter turn anticlockwise); this turns it back.
Point bufferPixel(int transform, int u, int v, int w, int h) {
    // For a quarter turn u runs over the buffer's height and v over its width. With a 4 x 3 buffer
    // and transform 90, the shown picture is 3 x 4: its pixel (0, 0) comes from (0, 2) and its
    // last pixel (2, 3) from (3, 0).
    switch (transform) {
    case WL_OUTPUT_TRANSFORM_90:
        return {v, h - 1 - u};
    case WL_OUTPUT_TRANSFORM_180:
        return {w - 1 - u, h - 1 - v};
    case WL_OUTPUT_TRANSFORM_270:
        return {w - 1 - v, u};
    case WL_OUTPUT_TRANSFORM_FLIPPED:
        return {w - 1 - u, v};
    case WL_OUTPUT_TRANSFORM_FLIPPED_90:
        return {v, u};
    case WL_OUTPUT_TRANSFORM_FLIPPED_180:
        return {u, h - 1 - v};
    case WL_OUTPUT_TRANSFORM_FLIPPED_270:
        return {w - 1 - v, h - 1 - u};
    default:
        return {u, v};
    }
}

} // namespace

void pictureOfOutput(const std::uint8_t *pixels, std::uint32_t bytesPerLine, int width, int height,
                     const PixelLayout &layout, bool yInverted, int transform, Image &into) {
    // Values outside the protocol's 0 to 7 are treated as no transform, matching the default case
    // of bufferPixel.
    const bool upright = transform == WL_OUTPUT_TRANSFORM_NORMAL || transform < 0 || transform > 7;
    if (upright && !yInverted) {
        convertToBgr888(pixels, bytesPerLine, width, height, layout, into);
        return;
    }
    Image buffer;
    Image &rows = upright ? into : buffer;
    prepareBgr888(rows, {width, height});
    for (int y = 0; y < height; ++y) {
        // Row order is corrected before the transform, because bufferPixel counts rows from the
        // top. In an inverted buffer of 1080 rows, row 0 is read from row 1079.
        const int from = yInverted ? height - 1 - y : y;
        convertRows(pixels + std::size_t(from) * bytesPerLine, bytesPerLine, rows.row(y), rows.stride(),
                    width, 1, layout);
    }
    if (upright)
        return;
    // The odd transforms are the quarter turns, mirrored or not, and exchange the sides: a 2560 x
    // 1440 buffer is shown as 1440 x 2560.
    const bool sideways = transform % 2 == 1;
    const Size shown = sideways ? Size{height, width} : Size{width, height};
    prepareBgr888(into, shown);
    for (int v = 0; v < shown.height; ++v) {
        std::uint8_t *out = into.row(v);
        for (int u = 0; u < shown.width; ++u, out += 3) {
            const Point at = bufferPixel(transform, u, v, width, height);
            const std::uint8_t *in = buffer.row(at.y) + std::ptrdiff_t(at.x) * 3;
            out[0] = in[0];
            out[1] = in[1];
            out[2] = in[2];
        }
    }
}

} // namespace pravelo
