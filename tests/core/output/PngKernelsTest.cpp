// The PNG writer's kernels at every vector level this processor has, against the scalar path and zlib:
// odd widths, rows off alignment, and nothing written past a row.
#include "output/PngKernels.h"

#include "support/SimdLevels.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>
#include <zlib.h>

namespace pravelo {
namespace {

using testing::GuardedRows;
using testing::SimdLevelCap;

std::vector<SimdLevel> everyLevel() {
    std::vector<SimdLevel> levels{SimdLevel::Scalar};
    for (const SimdLevel level : testing::vectorLevels())
        levels.push_back(level);
    return levels;
}

// The filtered row by its definition: red, green, blue minus the pixel above or, without one, to the left.
std::vector<std::uint8_t> filteredByHand(const std::uint8_t *bgr, const std::uint8_t *above, int width) {
    std::vector<std::uint8_t> out{std::uint8_t(above ? 2 : 1)};
    for (int x = 0; x < width; ++x) {
        for (const int c : {2, 1, 0}) {
            const int before = above ? above[3 * x + c] : x > 0 ? bgr[3 * (x - 1) + c] : 0;
            out.push_back(std::uint8_t(bgr[3 * x + c] - before));
        }
    }
    return out;
}

TEST(PngKernels, FilterRowsAsDefinedAndWriteNothingPastThem) {
    for (const SimdLevel level : everyLevel()) {
        const SimdLevelCap cap(level);
        for (const int width : {1, 2, 4, 5, 6, 11, 16, 33, 1001}) {
            SCOPED_TRACE(::testing::Message() << testing::simdLevelName(level) << ", width " << width);
            // Rows with no tail: a read past the last row's end is a fault a sanitizer build sees.
            GuardedRows source(3 * std::size_t(width), 2, 7, 0);
            source.fillPattern(unsigned(width));
            for (const bool up : {true, false}) {
                GuardedRows out(1 + 3 * std::size_t(width), 1, 0);
                const std::uint8_t *above = up ? source.row(0) : nullptr;
                filterPngRow(out.row(0), source.row(1), above, width);
                const std::vector<std::uint8_t> written(out.row(0), out.row(0) + 1 + 3 * width);
                EXPECT_EQ(written, filteredByHand(source.row(1), above, width)) << (up ? "Up" : "Sub");
                EXPECT_TRUE(out.guardsIntact());
            }
        }
    }
}

TEST(PngKernels, Adler32AsZlibComputesIt) {
    std::mt19937 random(1);
    std::vector<std::uint8_t> bytes(200'000);
    for (auto &b : bytes)
        b = std::uint8_t(random());
    std::vector<std::uint8_t> ones(100'000, 0xFF); // the largest sums, where a lane would overflow first
    for (const SimdLevel level : everyLevel()) {
        const SimdLevelCap cap(level);
        for (const auto *data : {&bytes, &ones}) {
            for (const std::size_t offset : {0u, 1u, 15u}) {
                for (const std::size_t size : {0u, 1u, 15u, 16u, 17u, 5551u, 5552u, 5553u, 90'000u}) {
                    SCOPED_TRACE(::testing::Message()
                                 << testing::simdLevelName(level) << ", " << size << " bytes at " << offset);
                    const std::uint8_t *p = data->data() + offset;
                    EXPECT_EQ(adler32Of(1, p, size), adler32_z(1, p, size));
                    // Continued from a sum of earlier bytes, as the writer calls it step by step.
                    const std::uint32_t earlier = std::uint32_t(adler32_z(1, data->data() + 50'000, 777));
                    EXPECT_EQ(adler32Of(earlier, p, size), adler32_z(earlier, p, size));
                }
            }
        }
    }
}

} // namespace
} // namespace pravelo
