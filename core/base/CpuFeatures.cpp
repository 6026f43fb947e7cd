/*
 * Settles which vector instructions the pixel kernels may use: the lower of what the processor
 * offers and a cap for the whole process. Both are set up at first use and then kept, so a later
 * change of the environment variable has no effect, while limitSimdLevel() can still exchange the
 * cap.
 */
#include "base/CpuFeatures.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace pravelo {

namespace {

bool parseSimdLevel(const char *text, SimdLevel &level) {
    struct Name {
        const char *text;
        SimdLevel level;
    };
    static constexpr Name names[] = {
        {"scalar", SimdLevel::Scalar}, {"ssse3", SimdLevel::Ssse3}, {"avx2", SimdLevel::Avx2}};
    for (const Name &name : names)
        if (std::strcmp(text, name.text) == 0) {
            level = name.level;
            return true;
        }
    return false;
}

SimdLevel detect() {
#ifdef PRAVELO_SIMD_X86
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("ssse3"))
        return SimdLevel::Avx2;
    if (__builtin_cpu_supports("ssse3"))
        return SimdLevel::Ssse3;
#endif
    return SimdLevel::Scalar;
}

SimdLevel capFromEnvironment() {
    const char *text = std::getenv("PRAVELO_CPU");
    // The highest level, so an unset or empty variable limits nothing.
    SimdLevel cap = SimdLevel::Avx2;
    if (text && *text && !parseSimdLevel(text, cap)) {
        std::fprintf(stderr, "PRAVELO_CPU=%s is not one of scalar, ssse3, avx2; ignored\n", text);
        cap = SimdLevel::Avx2;
    }
    return cap;
}

// Kernels ask once per picture or band, so a relaxed load of a cached value is all this costs.
std::atomic<SimdLevel> &cap() {
    static std::atomic<SimdLevel> value{capFromEnvironment()};
    return value;
}

} // namespace

SimdLevel detectedSimdLevel() {
    static const SimdLevel detected = detect();
    return detected;
}

SimdLevel simdLevel() {
    // Relies on the enumerators rising in order: a processor at Ssse3 under a cap of Avx2 gives
    // Ssse3, so no cap can raise the level.
    return std::min(detectedSimdLevel(), cap().load(std::memory_order_relaxed));
}

SimdLevel limitSimdLevel(SimdLevel level) {
    return cap().exchange(level, std::memory_order_relaxed);
}

} // namespace pravelo
