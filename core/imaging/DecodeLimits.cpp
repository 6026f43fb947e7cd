/*
 * Judges a claimed picture size by its sides first and then by the bytes it would take once
 * decoded.
 */
#include "imaging/DecodeLimits.h"

namespace pravelo {

std::optional<std::string> decodeRefusal(std::int64_t width, std::int64_t height) {
    const std::string size = std::to_string(width) + "×" + std::to_string(height) + " ピクセル";
    if (width <= 0 || height <= 0)
        return "画像の大きさ (" + size + ") が正しくありません。";
    if (width > kMaxDecodedSide || height > kMaxDecodedSide)
        return "画像が大きすぎます (" + size + ")。一辺 " + std::to_string(kMaxDecodedSide) +
               " ピクセルまでの画像を印刷できます。";
    // The side limit above keeps this product far from overflow. At width 16384 a row takes 49152
    // bytes, so 5461 rows fit and 5462 are refused.
    const std::uint64_t stride = (std::uint64_t(width) * 3 + 3) / 4 * 4;
    if (stride * std::uint64_t(height) > kMaxDecodedBytes)
        return "画像が大きすぎます (" + size + ")。読み込むと " + std::to_string(kMaxDecodedBytes >> 20) +
               " MB を超えます。";
    return std::nullopt;
}

} // namespace pravelo
