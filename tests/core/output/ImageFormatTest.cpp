/*
 * Checks that formatForFileName picks JPEG or PNG from the last extension of the file name,
 * ignoring case, and gives nullopt for a name that has neither.
 */
#include "output/ImageFormat.h"

#include <gtest/gtest.h>

namespace pravelo {
namespace {

TEST(ImageFormat, FollowsTheExtensionOfTheFileName) {
    struct Row {
        const char *what;
        std::filesystem::path name;
        std::optional<ImageFormat> expected;
    };
    // "/home/u/.png" counts as PNG although std::filesystem::path::extension() is empty for such a
    // name, so that function alone would not satisfy the table. A dot in a folder name must not
    // count: pictures.png/a has no extension.
    const Row rows[] = {
        {"jpg", "/home/u/a.jpg", ImageFormat::Jpeg},
        {"jpg in capitals", "/home/u/A.JPG", ImageFormat::Jpeg},
        {"jpeg spelled out, mixed case", "/home/u/a.JpEg", ImageFormat::Jpeg},
        {"png", "/home/u/a.png", ImageFormat::Png},
        {"png in capitals", "/home/u/a.PNG", ImageFormat::Png},
        {"only the last extension counts", "/home/u/a.jpg.png", ImageFormat::Png},
        {"a name that is only the extension", "/home/u/.png", ImageFormat::Png},
        {"unknown extension", "/home/u/a.bmp", std::nullopt},
        {"image extension followed by another", "/home/u/a.png.txt", std::nullopt},
        {"no extension", "/home/u/a", std::nullopt},
        {"trailing dot", "/home/u/a.", std::nullopt},
        {"extension word without a dot", "/home/u/jpg", std::nullopt},
        {"dot in a folder name, none in the file name", "/home/u/pictures.png/a", std::nullopt},
        {"extension with something appended", "/home/u/a.pngx", std::nullopt},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(formatForFileName(row.name), row.expected);
    }
}

} // namespace
} // namespace pravelo
