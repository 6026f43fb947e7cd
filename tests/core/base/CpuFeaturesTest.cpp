#include "base/CpuFeatures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

using namespace pravelo;

namespace {

TEST(CpuFeatures, CapLowersTheLevelButNeverRaisesIt) {
    const SimdLevel before = limitSimdLevel(SimdLevel::Scalar);
    EXPECT_EQ(simdLevel(), SimdLevel::Scalar);
    limitSimdLevel(SimdLevel::Avx2);
    EXPECT_EQ(simdLevel(), detectedSimdLevel());
    EXPECT_EQ(limitSimdLevel(before), SimdLevel::Avx2);
}

// ctest runs this once more with PRAVELO_CPU=scalar, the way a whole program is kept off the vector paths.
TEST(CpuFeatures, EnvironmentCapsTheLevel) {
    const char *set = std::getenv("PRAVELO_CPU");
    const std::string cap = set ? set : "";
    if (cap.empty())
        EXPECT_EQ(simdLevel(), detectedSimdLevel());
    else if (cap == "scalar")
        EXPECT_EQ(simdLevel(), SimdLevel::Scalar);
    else
        GTEST_SKIP() << "PRAVELO_CPU=" << cap;
}

} // namespace
