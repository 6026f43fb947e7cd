// A handed-in file is read by its first bytes, whatever its name says.
#include "imaging/PictureSignature.h"

#include <gtest/gtest.h>

#include <string>

namespace pravelo {
namespace {

// Truncated means that the bytes match the start of a signature but end too early. The five bytes
// ending in \r still fit PNG. The converted file has \n as its fifth byte, which no longer fits,
// so it is Other. JPEG is settled after three bytes.
TEST(PictureSignature, TellsTheKindByTheFirstBytes) {
    struct Row {
        const char *what;
        std::string head;
        PictureKind expected;
    };
    const Row rows[] = {
        {"a PNG", std::string("\x89PNG\r\n\x1A\n", 8), PictureKind::Png},
        {"a JFIF JPEG", "\xFF\xD8\xFF\xE0\x00\x10JF", PictureKind::Jpeg},
        {"a JPEG of three bytes so far", "\xFF\xD8\xFF", PictureKind::Jpeg},
        {"nothing", "", PictureKind::Empty},
        {"a PNG signature cut short", "\x89PNG\r", PictureKind::Truncated},
        {"a JPEG cut after SOI", "\xFF\xD8", PictureKind::Truncated},
        {"a PNG whose line ends were converted", "\x89PNG\n\x1A\n\x00", PictureKind::Other},
        {"text", "year,class", PictureKind::Other},
        {"a GIF", "GIF89a\x01\x00", PictureKind::Other},
        {"a BMP", "BM\x36\x00\x00\x00\x00\x00", PictureKind::Other},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        // The length travels with the pointer, so the empty row asks about zero bytes and no byte
        // may be read for it.
        EXPECT_EQ(pictureKind(reinterpret_cast<const std::uint8_t *>(row.head.data()), row.head.size()),
                  row.expected);
    }
}

// Only the three kinds that are refused have a text checked here. The first sentence is shared and
// the second gives the reason.
TEST(PictureSignature, SaysWhyAFileIsNoPicture) {
    EXPECT_EQ(notAPictureText(PictureKind::Empty), "画像として読めません。ファイルが空です。");
    EXPECT_EQ(notAPictureText(PictureKind::Truncated),
              "画像として読めません。ファイルが途中で切れています。");
    EXPECT_EQ(notAPictureText(PictureKind::Other), "画像として読めません。PNG でも JPEG でもありません。");
}

} // namespace
} // namespace pravelo
