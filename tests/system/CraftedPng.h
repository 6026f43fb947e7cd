#pragma once

// PNG files written sample by sample, for the kinds our encoders never write (palette, grey, 16-bit, alpha,
// interlaced) and for headers that lie. The image data is stored, not compressed: every decoder reads it.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace pravelo::testing {

struct PngChunk {
    std::string type;
    std::vector<std::uint8_t> data;
};

inline std::uint32_t crc32(const std::uint8_t *data, std::size_t size, std::uint32_t crc = 0xFFFFFFFFu) {
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return crc;
}

inline void putBigEndian(std::vector<std::uint8_t> &out, std::uint32_t value, int bytes = 4) {
    for (int i = bytes - 1; i >= 0; --i)
        out.push_back(std::uint8_t(value >> (8 * i)));
}

inline std::vector<std::uint8_t> pngFile(const std::vector<PngChunk> &chunks) {
    std::vector<std::uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    for (const PngChunk &chunk : chunks) {
        putBigEndian(out, std::uint32_t(chunk.data.size()));
        const std::size_t typeAt = out.size();
        out.insert(out.end(), chunk.type.begin(), chunk.type.end());
        out.insert(out.end(), chunk.data.begin(), chunk.data.end());
        putBigEndian(out, crc32(out.data() + typeAt, out.size() - typeAt) ^ 0xFFFFFFFFu);
    }
    return out;
}

inline PngChunk ihdr(std::uint32_t width, std::uint32_t height, int depth, int colorType, bool interlaced) {
    PngChunk chunk{"IHDR", {}};
    putBigEndian(chunk.data, width);
    putBigEndian(chunk.data, height);
    chunk.data.insert(chunk.data.end(),
                      {std::uint8_t(depth), std::uint8_t(colorType), 0, 0, std::uint8_t(interlaced ? 1 : 0)});
    return chunk;
}

// A zlib stream of stored blocks.
inline std::vector<std::uint8_t> storedZlib(const std::vector<std::uint8_t> &raw) {
    std::vector<std::uint8_t> out = {0x78, 0x01};
    std::size_t at = 0;
    do {
        const std::size_t n = std::min<std::size_t>(raw.size() - at, 65535);
        out.push_back(at + n == raw.size() ? 1 : 0);
        out.push_back(std::uint8_t(n));
        out.push_back(std::uint8_t(n >> 8));
        out.push_back(std::uint8_t(~n));
        out.push_back(std::uint8_t(~n >> 8));
        out.insert(out.end(), raw.begin() + std::ptrdiff_t(at), raw.begin() + std::ptrdiff_t(at + n));
        at += n;
    } while (at < raw.size());
    std::uint32_t a = 1, b = 0;
    for (const std::uint8_t byte : raw) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    putBigEndian(out, b << 16 | a);
    return out;
}

// The samples of the pixel at x, y (1 for grey or a palette index, 2 grey and alpha, 3 RGB, 4 RGBA), each
// below 2^depth.
using PngSamples = std::function<std::vector<int>(int x, int y)>;

// The filtered rows (filter 0) of the picture, pass by pass when interlaced (Adam7).
inline std::vector<std::uint8_t> pngRows(int width, int height, int depth, bool interlaced,
                                         const PngSamples &samples) {
    struct Pass {
        int x0, y0, dx, dy;
    };
    const std::vector<Pass> passes =
        interlaced ? std::vector<Pass>{{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                       {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}}
                   : std::vector<Pass>{{0, 0, 1, 1}};
    std::vector<std::uint8_t> raw;
    for (const Pass &pass : passes) {
        if (pass.x0 >= width || pass.y0 >= height)
            continue; // an empty pass has no rows at all, not even a filter byte
        for (int y = pass.y0; y < height; y += pass.dy) {
            raw.push_back(0);
            int bits = 0, filled = 0;
            for (int x = pass.x0; x < width; x += pass.dx) {
                for (const int sample : samples(x, y)) {
                    if (depth == 16) {
                        raw.push_back(std::uint8_t(sample >> 8));
                        raw.push_back(std::uint8_t(sample));
                    } else if (depth == 8) {
                        raw.push_back(std::uint8_t(sample));
                    } else {
                        bits = bits << depth | sample;
                        filled += depth;
                        if (filled == 8) {
                            raw.push_back(std::uint8_t(bits));
                            bits = filled = 0;
                        }
                    }
                }
            }
            if (filled)
                raw.push_back(std::uint8_t(bits << (8 - filled)));
        }
    }
    return raw;
}

} // namespace pravelo::testing
