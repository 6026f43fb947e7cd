#include "imaging/RotateKernels.h"
#include "imaging/URotateImage.h"
#include "support/SimdLevels.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace pravelo {
namespace {

using testing::GuardedRows;
using testing::SimdLevelCap;

struct Kernel {
    std::string name;
    double angle; // for the destination size
    std::function<void(const detail::ConstPixels &, const detail::Pixels &)> run;
};

std::vector<Kernel> kernels() {
    std::vector<Kernel> list = {
        {"copy", 0, detail::copyRows},
        {"90", 90, detail::rotate90},
        {"180", 180, detail::rotate180},
        {"270", 270, detail::rotate270},
    };
    // The general loop's gather takes runs of eight; these angles give long and short runs and every
    // direction of travel through the source.
    for (const double angle : {30.0, 45.0, 100.0, 200.0, -10.0, 89.9}) {
        const detail::Turn turn = detail::turnFor(angle);
        list.push_back({"general " + std::to_string(angle), angle,
                        [turn](const detail::ConstPixels &src, const detail::Pixels &dst) {
                            detail::rotateGeneral(src, dst, turn);
                        }});
    }
    return list;
}

// Each kernel, capped to scalar and to every vector level the processor has, must give the same bytes and
// write nothing outside its rows: rows packed tight and rows one byte apart (so they start at every
// alignment), widths on both sides of the vector blocks (16k + 1 among them), sources that end exactly
// where their allocation ends.
TEST(RotateKernels, VectorPathsEqualScalarByteForByte) {
    const std::vector<SimdLevel> levels = testing::vectorLevels();
    if (levels.empty())
        GTEST_SKIP() << "this processor has no vector level to compare";
    const int widths[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 15, 16, 17, 31, 33, 49, 65, 257};
    const int heights[] = {1, 2, 4, 5, 7, 9, 17, 33};
    for (const Kernel &kernel : kernels())
        for (const int w : widths)
            for (const int h : heights)
                for (const std::size_t gap : {std::size_t(0), std::size_t(1)}) {
                    const std::string where = kernel.name + " " + std::to_string(w) + "x" +
                                              std::to_string(h) + (gap ? " gap 1" : " tight");
                    const Size out = rotatedSize(w, h, kernel.angle);
                    GuardedRows source(std::size_t(w) * 3, h, gap, 0);
                    source.fillPattern(unsigned(w * 1000 + h));
                    const detail::ConstPixels in{source.bits(), source.stride(), w, h};
                    auto runAt = [&](SimdLevel level) {
                        GuardedRows result(std::size_t(out.width) * 3, out.height, gap);
                        SimdLevelCap cap(level);
                        kernel.run(in, {result.bits(), result.stride(), out.width, out.height});
                        EXPECT_TRUE(result.guardsIntact()) << where << " " << testing::simdLevelName(level);
                        return result;
                    };
                    const GuardedRows scalar = runAt(SimdLevel::Scalar);
                    for (const SimdLevel level : levels)
                        EXPECT_TRUE(sameRows(runAt(level), scalar))
                            << where << " " << testing::simdLevelName(level);
                }
}

} // namespace
} // namespace pravelo
