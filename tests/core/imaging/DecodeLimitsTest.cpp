// A handed-in file is refused before decoding when its header claims too large a picture.
#include "imaging/DecodeLimits.h"

#include <gtest/gtest.h>

namespace pravelo {
namespace {

// The memory rows fit three bytes a pixel: 9456 × 9462 × 3 = 268,418,016 is just below 256 MB
// (268,435,456), and one row more gives 268,446,384. The limit on a side is separate, as 16385×100
// would need only about 5 MB.
TEST(DecodeLimits, RefusesPicturesTooLargeASideOrInAllBeforeDecoding) {
    struct Row {
        const char *what;
        std::int64_t width;
        std::int64_t height;
        std::optional<std::string> expected;
    };
    // In the last row each side is 2^32, which becomes 0 if cut to 32 bits, and the product does
    // not fit 64 bits either. The sides must therefore be judged before they are multiplied.
    const Row rows[] = {
        {"a 4K screen", 3840, 2160, std::nullopt},
        {"16384 a side in a strip", 16384, 100, std::nullopt},
        {"one pixel more than a side may be", 16385, 100,
         "画像が大きすぎます (16385×100 ピクセル)。一辺 16384 ピクセルまでの画像を印刷できます。"},
        {"too tall", 10, 100000,
         "画像が大きすぎます (10×100000 ピクセル)。一辺 16384 ピクセルまでの画像を印刷できます。"},
        {"just under 256 MB", 9456, 9462, std::nullopt},
        {"just over 256 MB", 9456, 9463,
         "画像が大きすぎます (9456×9463 ピクセル)。読み込むと 256 MB を超えます。"},
        {"the largest square within both limits is refused by size", 16384, 16384,
         "画像が大きすぎます (16384×16384 ピクセル)。読み込むと 256 MB を超えます。"},
        {"no width", 0, 100, "画像の大きさ (0×100 ピクセル) が正しくありません。"},
        {"a header's negative height", 100, -1, "画像の大きさ (100×-1 ピクセル) が正しくありません。"},
        {"sizes that would overflow 32 bits", 4294967296, 4294967296,
         "画像が大きすぎます (4294967296×4294967296 ピクセル)。一辺 16384 "
         "ピクセルまでの画像を印刷できます。"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        // No value means the picture may be decoded; otherwise the text is the whole message.
        EXPECT_EQ(decodeRefusal(row.width, row.height), row.expected);
    }
}

} // namespace
} // namespace pravelo
