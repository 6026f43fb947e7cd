#pragma once

#include "base/CpuFeatures.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace pravelo::testing {

inline const char *simdLevelName(SimdLevel level) {
    switch (level) {
    case SimdLevel::Scalar:
        return "scalar";
    case SimdLevel::Ssse3:
        return "ssse3";
    case SimdLevel::Avx2:
        return "avx2";
    }
    return "?";
}

// The vector levels this processor can run, lowest first (empty on a processor with none).
inline std::vector<SimdLevel> vectorLevels() {
    std::vector<SimdLevel> levels;
    for (SimdLevel level : {SimdLevel::Ssse3, SimdLevel::Avx2})
        if (level <= detectedSimdLevel())
            levels.push_back(level);
    return levels;
}

// Kernels called while this lives take at most `level`.
class SimdLevelCap {
public:
    explicit SimdLevelCap(SimdLevel level) : m_previous(limitSimdLevel(level)) {}
    ~SimdLevelCap() { limitSimdLevel(m_previous); }
    SimdLevelCap(const SimdLevelCap &) = delete;
    SimdLevelCap &operator=(const SimdLevelCap &) = delete;

private:
    SimdLevel m_previous;
};

// Rows of `rowBytes` in one heap block with `gap` bytes between them, the first starting one byte past a
// 16-byte boundary. The byte before, the gaps and `tail` bytes after the last row hold a guard value; with no
// tail the block ends exactly at the last row's end, so a sanitizer build catches a read past it.
class GuardedRows {
public:
    static constexpr std::uint8_t kGuard = 0xA5;
    static_assert(__STDCPP_DEFAULT_NEW_ALIGNMENT__ >= 16);

    GuardedRows(std::size_t rowBytes, int rows, std::size_t gap, std::size_t tail = 16)
        : m_rowBytes(rowBytes), m_stride(rowBytes + gap), m_rows(rows),
          m_size(rows > 0 ? m_stride * (rows - 1) + rowBytes + tail : tail),
          m_block(new std::uint8_t[1 + m_size]) {
        std::memset(m_block.get(), kGuard, 1 + m_size);
    }

    std::uint8_t *bits() { return m_block.get() + 1; }
    const std::uint8_t *bits() const { return m_block.get() + 1; }
    std::ptrdiff_t stride() const { return std::ptrdiff_t(m_stride); }
    std::uint8_t *row(int y) { return bits() + y * m_stride; }

    // Row bytes that all differ from their neighbours and from the guard's pattern.
    void fillPattern(unsigned seed) {
        for (int y = 0; y < m_rows; ++y)
            for (std::size_t i = 0; i < m_rowBytes; ++i)
                row(y)[i] = std::uint8_t((i * 7 + std::size_t(y) * 131 + seed) * 2654435761u >> 13);
    }

    // Every byte that is not a row's own still holds the guard.
    ::testing::AssertionResult guardsIntact() const {
        if (m_block[0] != kGuard)
            return ::testing::AssertionFailure() << "the byte before the first row was written";
        for (std::size_t i = 0; i < m_size; ++i)
            if (i % m_stride >= m_rowBytes || i / m_stride >= std::size_t(m_rows))
                if (bits()[i] != kGuard) {
                    const std::size_t last = m_stride * (m_rows - 1);
                    if (i >= last + m_rowBytes)
                        return ::testing::AssertionFailure()
                               << "byte " << i - last - m_rowBytes << " after the last row was written";
                    return ::testing::AssertionFailure() << "byte " << i % m_stride - m_rowBytes
                                                         << " after row " << i / m_stride << " was written";
                }
        return ::testing::AssertionSuccess();
    }

    // Same bytes in the rows' own parts.
    friend ::testing::AssertionResult sameRows(const GuardedRows &a, const GuardedRows &b) {
        for (int y = 0; y < a.m_rows; ++y)
            for (std::size_t i = 0; i < a.m_rowBytes; ++i)
                if (a.bits()[y * a.m_stride + i] != b.bits()[y * b.m_stride + i])
                    return ::testing::AssertionFailure() << "first difference at row " << y << ", byte " << i;
        return ::testing::AssertionSuccess();
    }

private:
    std::size_t m_rowBytes;
    std::size_t m_stride;
    int m_rows;
    std::size_t m_size;
    std::unique_ptr<std::uint8_t[]> m_block;
};

} // namespace pravelo::testing
