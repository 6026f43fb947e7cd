#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pravelo::testing {

inline constexpr const char *kHandInClock = "20270102-030405";

// Even pupils left the template as it was; odd ones filled it in.
inline std::string handInNameLine(int index) {
    if (index % 2 == 0)
        return "( )年( )組( )番 氏名( )";
    return "(3)年(2)組(" + std::to_string(index) + ")番 氏名(生徒" + std::to_string(index) + ")";
}

// A picture-sized file of its own for each pupil, so that a torn or swapped copy shows.
inline std::vector<std::uint8_t> handInPayload(int index) {
    std::vector<std::uint8_t> bytes(512 * 1024 + std::size_t(index));
    std::uint32_t state = 0x9E3779B9u * std::uint32_t(index + 1);
    for (std::uint8_t &byte : bytes) {
        state = state * 1664525u + 1013904223u;
        byte = std::uint8_t(state >> 24);
    }
    return bytes;
}

} // namespace pravelo::testing
