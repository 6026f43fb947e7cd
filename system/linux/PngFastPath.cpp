#include "system/linux/PngFastPath.h"

#include "base/AppError.h"
#include "base/CpuFeatures.h"
#include "base/WorkerThread.h"
#include "imaging/DecodeLimits.h"

#include <libdeflate.h>
#include <zlib.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(PRAVELO_SIMD_X86)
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

#if defined(PRAVELO_SIMD_X86)
// placeRow towards the start (`to` < `from`), five pixels a step. Each step stores 16 bytes: the 16th lands
// on a byte already read and is the next step's first byte to write.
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
#endif

// placeRow for the move towards the start, with the processor's byte shuffle where it has one.
void placeRowForward(std::uint8_t *to, const std::uint8_t *from, std::size_t pixels) {
#if defined(PRAVELO_SIMD_X86)
    if (simdLevel() >= SimdLevel::Ssse3)
        return placeRowShuffled(to, from, pixels);
#endif
    placeRow(to, from, pixels);
}

struct DecompressorFree {
    void operator()(libdeflate_decompressor *d) const { libdeflate_free_decompressor(d); }
};

using Decompressor = std::unique_ptr<libdeflate_decompressor, DecompressorFree>;

// The rows and the picture in one buffer: each row is undone where it was inflated (after its filter byte),
// then turned to blue-green-red and moved to its place at the picture's stride.
struct RowLayout {
    std::uint32_t width;
    std::size_t rowBytes, rawStride, stride;

    std::uint8_t *raw(std::uint8_t *buffer, std::uint32_t y) const { return buffer + rawStride * y + 1; }
    std::uint8_t *placed(std::uint8_t *buffer, std::uint32_t y) const { return buffer + stride * y; }
};

// Undoes rows first .. last - 1 and moves them to their places, for rows that move towards the start: a row
// moves (over the end of the row above, which is done with) once the row below it, which needs it unturned,
// is undone. Rows before `firstPlaced` go to `held` instead, their places being still another's to read.
bool undoAndPlace(const RowLayout &rows, std::uint8_t *buffer, std::uint32_t first, std::uint32_t last,
                  std::uint32_t firstPlaced, std::uint8_t *held) {
    const auto place = [&](std::uint32_t y) {
        if (y >= firstPlaced)
            placeRowForward(rows.placed(buffer, y), rows.raw(buffer, y), rows.width);
        else
            std::memcpy(held + rows.rowBytes * (y - first), rows.raw(buffer, y), rows.rowBytes);
    };
    for (std::uint32_t y = first; y < last; ++y) {
        std::uint8_t *line = rows.raw(buffer, y);
        if (!unfilter(line[-1], line, y > first ? rows.raw(buffer, y - 1) : nullptr, rows.rowBytes))
            return false;
        if (y > first)
            place(y - 1);
    }
    place(last - 1);
    return true;
}

bool zlibHeaderFits(const std::uint8_t *header) {
    return (header[0] & 0x0F) == 8 && (header[0] >> 4) <= 7 && (header[1] & 0x20) == 0 &&
           (header[0] * 256 + header[1]) % 31 == 0;
}

// The program's writer compresses the upper and the lower half of a large picture on two cores: the upper
// half's stream ends with an empty stored block (00 00 FF FF) at the end of an IDAT chunk, and the lower
// half's first row is filtered without the row above. Such a file is read back on two cores the same way.
// False, with nothing of `deflated` changed that the single pass needs, when the file is not of that shape.
bool inflateHalves(std::vector<std::uint8_t> &deflated, std::size_t lowerStart, const RowLayout &rows,
                   std::uint32_t height, std::uint8_t *buffer, WorkerThread *helper) {
    const std::uint32_t upperRows = height / 2;
    const std::size_t upperBytes = rows.rawStride * upperRows;
    const std::size_t lowerBytes = rows.rawStride * (height - upperRows);
    // The lower half's rows may take their places once they lie past the upper half's rows still to read.
    const std::uint32_t firstPlaced =
        std::uint32_t(std::min<std::size_t>(height, (upperBytes + rows.stride - 1) / rows.stride));
    std::vector<std::uint8_t> held(rows.rowBytes * (firstPlaced - upperRows));
    Decompressor upperInflater(libdeflate_alloc_decompressor());
    Decompressor lowerInflater(libdeflate_alloc_decompressor());
    if (!upperInflater || !lowerInflater)
        return false;

    // The upper half's stream closed by an empty final block, so that it ends where its rows do.
    static constexpr std::uint8_t kFinalEmptyBlock[2] = {0x03, 0x00};
    std::vector<std::uint8_t> upperIn;
    upperIn.reserve(lowerStart + sizeof kFinalEmptyBlock);
    upperIn.assign(deflated.begin() + 2, deflated.begin() + std::ptrdiff_t(lowerStart));
    upperIn.insert(upperIn.end(), std::begin(kFinalEmptyBlock), std::end(kFinalEmptyBlock));
    const std::uint8_t *lowerIn = deflated.data() + lowerStart;
    const std::size_t lowerInSize = deflated.size() - lowerStart - 4;

    bool upperDone = false, lowerDone = false;
    std::uint32_t upperAdler = 0, lowerAdler = 0;
    const auto inflate = [](libdeflate_decompressor *inflater, const std::uint8_t *in, std::size_t inSize,
                            std::uint8_t *out, std::size_t outSize) {
        std::size_t read = 0;
        return libdeflate_deflate_decompress_ex(inflater, in, inSize, out, outSize, &read, nullptr) ==
                   LIBDEFLATE_SUCCESS &&
               read == inSize;
    };
    const auto upper = [&] {
        upperDone = inflate(upperInflater.get(), upperIn.data(), upperIn.size(), buffer, upperBytes);
        if (upperDone) {
            upperAdler = libdeflate_adler32(1, buffer, upperBytes);
            upperDone = undoAndPlace(rows, buffer, 0, upperRows, 0, nullptr);
        }
    };
    const auto lower = [&] {
        std::uint8_t *out = buffer + upperBytes;
        lowerDone = inflate(lowerInflater.get(), lowerIn, lowerInSize, out, lowerBytes) && out[0] <= 1;
        if (lowerDone) {
            lowerAdler = libdeflate_adler32(1, out, lowerBytes);
            lowerDone = undoAndPlace(rows, buffer, upperRows, height, firstPlaced, held.data());
        }
    };
    if (helper && helper->start(lower)) {
        upper();
        helper->wait();
    } else {
        upper();
        lower();
    }
    if (!upperDone || !lowerDone ||
        adler32_combine(upperAdler, lowerAdler, z_off_t(lowerBytes)) !=
            bigEndian(deflated.data() + deflated.size() - 4))
        return false;
    for (std::uint32_t y = upperRows; y < firstPlaced; ++y)
        placeRow(rows.placed(buffer, y), held.data() + rows.rowBytes * (y - upperRows), rows.width);
    return true;
}

std::optional<Image> decodeBytes(const std::vector<std::uint8_t> &file, WorkerThread *helper) {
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
    // Where an IDAT chunk starts right after an empty stored block: the lower half's stream, if just one.
    std::size_t lowerStart = 0;
    int flushes = 0;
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
        if (type == "IDAT") {
            static constexpr std::uint8_t kStoredEmpty[4] = {0x00, 0x00, 0xFF, 0xFF};
            if (deflated.size() >= 2 + 4 && std::memcmp(&deflated.back() - 3, kStoredEmpty, 4) == 0) {
                lowerStart = deflated.size();
                ++flushes;
            }
            deflated.insert(deflated.end(), data, data + length);
        } else if (type == "IEND") {
            ended = true;
            break;
        } else if (at != 8 && !harmless(type))
            return std::nullopt;
        at += std::size_t(length) + 12;
    }
    if (!ended || deflated.size() < 2 + 4)
        return std::nullopt;

    const std::size_t rowBytes = std::size_t(width) * 3;
    const RowLayout rows{width, rowBytes, rowBytes + 1, std::size_t(Image::strideFor(int(width)))};
    const std::size_t inflatedSize = rows.rawStride * height;
    auto buffer =
        std::shared_ptr<std::uint8_t[]>(new std::uint8_t[std::max(inflatedSize, rows.stride * height)]);
    const auto picture = [&] {
        std::uint8_t *bits = buffer.get();
        return Image::wrap(bits, int(width), int(height), std::ptrdiff_t(rows.stride), std::move(buffer));
    };
    const bool forward = rows.stride <= rows.rawStride;
    if (flushes == 1 && height >= 2 && forward && zlibHeaderFits(deflated.data()) &&
        lowerStart < deflated.size() - 4 &&
        inflateHalves(deflated, lowerStart, rows, height, buffer.get(), helper))
        return picture();

    const Decompressor decompressor(libdeflate_alloc_decompressor());
    if (!decompressor)
        return std::nullopt;
    std::size_t got = 0;
    if (libdeflate_zlib_decompress(decompressor.get(), deflated.data(), deflated.size(), buffer.get(),
                                   inflatedSize, &got) != LIBDEFLATE_SUCCESS ||
        got != inflatedSize)
        return std::nullopt;
    std::vector<std::uint8_t>().swap(deflated);

    if (forward)
        return undoAndPlace(rows, buffer.get(), 0, height, 0, nullptr) ? std::optional(picture())
                                                                       : std::nullopt;
    // Rows move towards the end: all undone first, then moved from the last.
    const std::uint8_t *previous = nullptr;
    for (std::uint32_t y = 0; y < height; ++y) {
        std::uint8_t *line = rows.raw(buffer.get(), y);
        if (!unfilter(line[-1], line, previous, rowBytes))
            return std::nullopt;
        previous = line;
    }
    for (std::uint32_t y = height; y-- > 0;)
        placeRow(rows.placed(buffer.get(), y), rows.raw(buffer.get(), y), width);
    return picture();
}

} // namespace

std::optional<Image> decodeSimplePng(std::FILE *stream, WorkerThread *helper) {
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
        picture = decodeBytes(file, helper);
    if (!picture && std::fseek(stream, 0, SEEK_SET) != 0)
        return std::nullopt;
    return picture;
}

} // namespace pravelo
