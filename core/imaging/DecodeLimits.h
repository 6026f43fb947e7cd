#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace pravelo {

inline constexpr int kMaxDecodedSide = 16384;
inline constexpr std::uint64_t kMaxDecodedBytes = 256ull * 1024 * 1024;

// Why a picture of this size, read from its file's header, is not decoded (in Japanese); none when it may
// be. Counted as the core's pictures hold it: three bytes a pixel, rows padded to four bytes. A handed-in
// file is outside input: a few bytes can claim a picture that would take gigabytes.
std::optional<std::string> decodeRefusal(std::int64_t width, std::int64_t height);

} // namespace pravelo
