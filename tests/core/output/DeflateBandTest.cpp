// The core's deflate, judged by zlib's inflate: every band must give back its bytes exactly, alone and joined
// to the bands before it into one stream.
#include "output/DeflateBand.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>
#include <zlib.h>

namespace pravelo {
namespace {

// What zlib's inflate makes of a raw deflate stream; the text of its complaint when it is no complete one.
std::string inflateRaw(const std::vector<std::uint8_t> &stream, std::vector<std::uint8_t> &out,
                       std::size_t expected) {
    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK)
        return "inflateInit2 failed";
    out.assign(expected + 16, 0);
    z.next_in = const_cast<Bytef *>(stream.data());
    z.avail_in = uInt(stream.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    const int result = inflate(&z, Z_FINISH);
    std::string complaint;
    if (result != Z_STREAM_END)
        complaint = "inflate: " + std::to_string(result) + (z.msg ? std::string(" ") + z.msg : std::string());
    else if (z.avail_in != 0)
        complaint = std::to_string(z.avail_in) + " bytes after the final block";
    out.resize(z.total_out);
    inflateEnd(&z);
    return complaint;
}

std::vector<std::uint8_t> noise(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<std::uint8_t> bytes(size);
    for (auto &b : bytes)
        b = std::uint8_t(random());
    return bytes;
}

// Compresses `bands` one after the other, each given in steps of `step` bytes, into one stream.
std::vector<std::uint8_t> compress(const std::vector<std::vector<std::uint8_t>> &bands, std::size_t step) {
    DeflateBand deflate;
    std::vector<std::uint8_t> stream;
    for (std::size_t b = 0; b < bands.size(); ++b) {
        deflate.reset();
        const auto &band = bands[b];
        for (std::size_t at = 0; at < band.size(); at += step)
            deflate.add(band.data(), at, std::min(band.size(), at + step), stream);
        deflate.finish(b + 1 == bands.size(), stream);
    }
    return stream;
}

struct Case {
    const char *name;
    std::vector<std::vector<std::uint8_t>> bands;
    std::size_t step;
};

std::vector<std::uint8_t> repeated(const std::vector<std::uint8_t> &piece, std::size_t times) {
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i < times; ++i)
        bytes.insert(bytes.end(), piece.begin(), piece.end());
    return bytes;
}

// A random piece, other bytes, and the piece again `distance` bytes after its start.
std::vector<std::uint8_t> pieceAgainAt(std::size_t distance) {
    std::vector<std::uint8_t> bytes = noise(distance + 300, 5);
    std::memcpy(bytes.data() + distance, bytes.data(), 300);
    return bytes;
}

std::vector<Case> cases() {
    const std::vector<std::uint8_t> zeros(1'000'000, 0);
    return {
        {"one byte", {{42}}, 64},
        {"three bytes, too short to match", {{7, 7, 7}}, 64},
        {"a million zeros: matches of 258 at distance 1", {zeros}, 65536},
        {"noise: literals only, over several blocks", {noise(300'000, 1)}, 65536},
        {"a pattern of 7 bytes: short distances that overlap their copy",
         {repeated({1, 2, 3, 4, 5, 6, 7}, 20'000)},
         4096},
        {"a piece again at 32768 bytes, the farthest a match may reach", {pieceAgainAt(32768)}, 65536},
        {"a piece again at 32769 bytes, past the window", {pieceAgainAt(32769)}, 65536},
        {"steps of one byte: matches end at each step's end", {repeated({9, 8, 7, 6, 5}, 400)}, 1},
        {"steps of 3 bytes", {noise(1000, 2), repeated({0}, 2000)}, 3},
        {"three bands joined into one stream", {noise(70'000, 3), zeros, repeated({1, 2, 3}, 50'000)}, 65536},
        {"a band of one byte between others", {noise(1000, 4), {0}, noise(1000, 4)}, 512},
    };
}

TEST(DeflateBand, ZlibInflatesEveryBandBackToItsBytes) {
    for (const Case &c : cases()) {
        SCOPED_TRACE(c.name);
        const std::vector<std::uint8_t> stream = compress(c.bands, c.step);
        std::vector<std::uint8_t> expected;
        for (const auto &band : c.bands)
            expected.insert(expected.end(), band.begin(), band.end());
        std::vector<std::uint8_t> inflated;
        const std::string complaint = inflateRaw(stream, inflated, expected.size());
        EXPECT_EQ(complaint, "");
        EXPECT_TRUE(inflated == expected)
            << "inflated " << inflated.size() << " bytes of " << expected.size();
    }
}

// The bands are joined where the bytes are, so each must end on a byte boundary with the stored block that
// zlib's sync flush writes; only the last is final.
TEST(DeflateBand, AnUnfinishedBandEndsWithAnEmptyStoredBlock) {
    DeflateBand deflate;
    std::vector<std::uint8_t> stream;
    const std::vector<std::uint8_t> bytes = noise(1000, 6);
    deflate.add(bytes.data(), 0, bytes.size(), stream);
    deflate.finish(false, stream);
    ASSERT_GE(stream.size(), 5u);
    const std::vector<std::uint8_t> tail(stream.end() - 4, stream.end());
    EXPECT_EQ(tail, (std::vector<std::uint8_t>{0x00, 0x00, 0xFF, 0xFF}));
    EXPECT_EQ(stream[0] & 1, 0) << "the first block is not marked final";
}

// Screenshots compress: a picture-like band (rows that repeat with small changes) shrinks far below its size.
TEST(DeflateBand, FindsRepeatsWithinTheWindow) {
    std::vector<std::uint8_t> rows;
    const std::vector<std::uint8_t> text = noise(3000, 7);
    for (int y = 0; y < 200; ++y) {
        rows.insert(rows.end(), text.begin(), text.end());
        rows.push_back(std::uint8_t(y));
    }
    const std::vector<std::uint8_t> stream = compress({rows}, 65536);
    EXPECT_LT(stream.size(), rows.size() / 20);
}

} // namespace
} // namespace pravelo
