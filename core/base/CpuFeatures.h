#pragma once

// Vector code is compiled only where its instruction sets exist; the scalar paths build everywhere.
#if defined(__x86_64__) || defined(__i386__)
#define PRAVELO_SIMD_X86 1
#endif

namespace pravelo {

// Instruction sets the pixel kernels may use; each level includes the ones below it.
enum class SimdLevel { Scalar, Ssse3, Avx2 };

// The one answer every kernel asks before taking a vector path: what the processor offers, lowered by the
// environment variable PRAVELO_CPU (scalar, ssse3 or avx2, read at first use) or by limitSimdLevel.
SimdLevel simdLevel();

// What the processor offers, whatever the limit.
SimdLevel detectedSimdLevel();

// Caps simdLevel() for the whole process, replacing the environment's cap, so tests can run each kernel
// at every level and compare the results. Returns the cap it replaced.
SimdLevel limitSimdLevel(SimdLevel cap);

} // namespace pravelo
