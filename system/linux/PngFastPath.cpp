#include "system/linux/PngFastPath.h"

#include "base/AppError.h"
#include "imaging/DecodeLimits.h"

#include <libdeflate.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <tmmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

namespace pravelo {

namespace {

constexpr std::array<std::uint8_t, 8> kSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// A file larger than this is no screenshot of ours: libpng streams it instead.
constexpr long kLargestFile = 320L * 1024 * 1024;

std::uint32_t bigEndian(const std::uint8_t *p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

// Chunks that say nothing about the pixels; any other sends the file to libpng.
bool harmless(std::string_view type) {
    return type == "tEXt" || type == "zTXt" || type == "iTXt" || type == "pHYs" || type == "tIME" ||
           type == "sRGB";
}

std::uint8_t paeth(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return std::uint8_t(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

// The filter the program's own writer uses on almost every row.
void undoUp(std::uint8_t *row, const std::uint8_t *previous, std::size_t size) {
    std::size_t i = 0;
#if defined(__SSE2__)
    for (; i + 16 <= size; i += 16) {
        const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i *>(row + i));
        const __m128i above = _mm_loadu_si128(reinterpret_cast<const __m128i *>(previous + i));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(row + i), _mm_add_epi8(here, above));
    }
#endif
    for (; i < size; ++i)
        row[i] = std::uint8_t(row[i] + previous[i]);
}

// Undoes the row's filter in place, `previous` the row above already undone (null for the first row).
bool unfilter(std::uint8_t filter, std::uint8_t *row, const std::uint8_t *previous, std::size_t size) {
    constexpr std::size_t bpp = 3;
    switch (filter) {
    case 0:
        return true;
    case 1:
        for (std::size_t i = bpp; i < size; ++i)
            row[i] = std::uint8_t(row[i] + row[i - bpp]);
        return true;
    case 2:
        if (previous)
            undoUp(row, previous, size);
        return true;
    case 3:
        for (std::size_t i = 0; i < size; ++i) {
            const int left = i >= bpp ? row[i - bpp] : 0;
            const int up = previous ? previous[i] : 0;
            row[i] = std::uint8_t(row[i] + ((left + up) >> 1));
        }
        return true;
    case 4:
        for (std::size_t i = 0; i < size; ++i) {
            const int left = i >= bpp ? row[i - bpp] : 0;
            const int up = previous ? previous[i] : 0;
            const int corner = previous && i >= bpp ? previous[i - bpp] : 0;
            row[i] = std::uint8_t(row[i] + paeth(left, up, corner));
        }
        return true;
    default:
        return false;
    }
}

// Moves a row of red-green-blue pixels to `to` as blue-green-red, in one pass; the two may overlap: each
// pixel is read whole before it is written, in the direction that never writes over one still to be read.
void placeRow(std::uint8_t *to, const std::uint8_t *from, std::size_t pixels) {
    if (to <= from) {
        for (std::size_t x = 0; x < pixels; ++x) {
            const std::uint8_t r = from[3 * x], g = from[3 * x + 1], b = from[3 * x + 2];
            to[3 * x] = b, to[3 * x + 1] = g, to[3 * x + 2] = r;
        }
    } else {
        for (std::size_t x = pixels; x-- > 0;) {
            const std::uint8_t r = from[3 * x], g = from[3 * x + 1], b = from[3 * x + 2];
            to[3 * x] = b, to[3 * x + 1] = g, to[3 * x + 2] = r;
        }
    }
}

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define PRAVELO_SHUFFLE_ROWS 1
// placeRow towards the start (`to` <= `from`), five pixels a step. Each step stores 16 bytes: the 16th lands on
// a byte already read (or, with `to` == `from`, on the one it read there, put back unchanged) and is the next
// step's first byte to write.
__attribute__((target("ssse3"))) void placeRowShuffled(std::uint8_t *to, const std::uint8_t *from,
                                                        std::size_t pixels) {
    const __m128i swap = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, 15);
    std::size_t x = 0;
    for (; 3 * x + 16 <= 3 * pixels; x += 5) {
        const __m128i five = _mm_loadu_si128(reinterpret_cast<const __m128i *>(from + 3 * x));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(to + 3 * x), _mm_shuffle_epi8(five, swap));
    }
    placeRow(to + 3 * x, from + 3 * x, pixels - x);
}

bool canShuffle() {
    static const bool can = __builtin_cpu_supports("ssse3");
    return can;
}
#endif

// placeRow for the common move towards the start, with the processor's byte shuffle where it has one.
void placeRowForward(std::uint8_t *to, const std::uint8_t *from, std::size_t pixels) {
#if defined(PRAVELO_SHUFFLE_ROWS)
    if (canShuffle())
        return placeRowShuffled(to, from, pixels);
#endif
    placeRow(to, from, pixels);
}

struct DecompressorFree {
    void operator()(libdeflate_decompressor *d) const { libdeflate_free_decompressor(d); }
};

std::optional<Image> decodeBytes(const std::vector<std::uint8_t> &file) {
    if (file.size() < 8 + 25 || std::memcmp(file.data(), kSignature.data(), kSignature.size()) != 0)
        return std::nullopt;
    const std::uint8_t *ihdr = file.data() + 8;
    if (bigEndian(ihdr) != 13 || std::memcmp(ihdr + 4, "IHDR", 4) != 0)
        return std::nullopt;
    const std::uint32_t width = bigEndian(ihdr + 8);
    const std::uint32_t height = bigEndian(ihdr + 12);
    // 8 bits, RGB, deflate, the standard filters, no interlace.
    if (ihdr[16] != 8 || ihdr[17] != 2 || ihdr[18] != 0 || ihdr[19] != 0 || ihdr[20] != 0)
        return std::nullopt;
    if (const auto refusal = decodeRefusal(width, height))
        throw AppError(*refusal);

    std::vector<std::uint8_t> deflated;
    bool ended = false;
    for (std::size_t at = 8; at + 12 <= file.size();) {
        const std::uint32_t length = bigEndian(file.data() + at);
        if (length > file.size() - at - 12)
            return std::nullopt;
        const std::string_view type(reinterpret_cast<const char *>(file.data() + at + 4), 4);
        const std::uint8_t *data = file.data() + at + 8;
        const std::uint32_t crc = libdeflate_crc32(0, file.data() + at + 4, length + 4);
        if (crc != bigEndian(data + length))
            return std::nullopt;
        if (type == "IDAT")
            deflated.insert(deflated.end(), data, data + length);
        else if (type == "IEND") {
            ended = true;
            break;
        } else if (at != 8 && !harmless(type))
            return std::nullopt;
        at += std::size_t(length) + 12;
    }
    if (!ended || deflated.empty())
        return std::nullopt;

    // One buffer for the inflated rows and the picture: each row is undone where it was inflated (after its
    // filter byte), then turned to blue-green-red and moved to its place at the picture's stride.
    const std::size_t rowBytes = std::size_t(width) * 3;
    const std::size_t rawStride = rowBytes + 1;
    const std::size_t stride = std::size_t(Image::strideFor(int(width)));
    const std::size_t inflatedSize = rawStride * height;
    auto buffer = std::shared_ptr<std::uint8_t[]>(new std::uint8_t[std::max(inflatedSize, stride * height)]);
    const std::unique_ptr<libdeflate_decompressor, DecompressorFree> decompressor(
        libdeflate_alloc_decompressor());
    if (!decompressor)
        return std::nullopt;
    std::size_t got = 0;
    if (libdeflate_zlib_decompress(decompressor.get(), deflated.data(), deflated.size(), buffer.get(),
                                   inflatedSize, &got) != LIBDEFLATE_SUCCESS ||
        got != inflatedSize)
        return std::nullopt;
    std::vector<std::uint8_t>().swap(deflated);

    const auto place = [&](std::uint32_t y) {
        placeRow(buffer.get() + stride * y, buffer.get() + rawStride * y + 1, width);
    };
    const std::uint8_t *previous = nullptr;
    if (stride <= rawStride) {
        // One pass while the rows are in the cache: a row moves towards the start (over the end of the row
        // above, which is done with) once the row below it, which needs it unturned, is undone.
        for (std::uint32_t y = 0; y < height; ++y) {
            std::uint8_t *line = buffer.get() + rawStride * y;
            if (!unfilter(line[0], line + 1, previous, rowBytes))
                return std::nullopt;
            if (y > 0)
                placeRowForward(buffer.get() + stride * (y - 1), previous, width);
            previous = line + 1;
        }
        placeRowForward(buffer.get() + stride * (height - 1), previous, width);
    } else {
        // Rows move towards the end: all undone first, then moved from the last.
        for (std::uint32_t y = 0; y < height; ++y) {
            std::uint8_t *line = buffer.get() + rawStride * y;
            if (!unfilter(line[0], line + 1, previous, rowBytes))
                return std::nullopt;
            previous = line + 1;
        }
        for (std::uint32_t y = height; y-- > 0;)
            place(y);
    }
    std::uint8_t *bits = buffer.get();
    return Image::wrap(bits, int(width), int(height), std::ptrdiff_t(stride), std::move(buffer));
}

} // namespace

std::optional<Image> decodeSimplePng(std::FILE *stream) {
    std::vector<std::uint8_t> file;
    std::uint8_t buffer[1 << 16];
    std::size_t read = 0;
    while ((read = std::fread(buffer, 1, sizeof buffer, stream)) > 0) {
        file.insert(file.end(), buffer, buffer + read);
        if (long(file.size()) > kLargestFile)
            break;
    }
    const bool whole = std::feof(stream) && !std::ferror(stream);
    std::clearerr(stream);
    std::optional<Image> picture;
    if (whole)
        picture = decodeBytes(file);
    if (!picture && std::fseek(stream, 0, SEEK_SET) != 0)
        return std::nullopt;
    return picture;
}

} // namespace pravelo
