#include "output/ImageFormat.h"

#include "base/Text.h"

#include <algorithm>
#include <string>
#include <string_view>

namespace pravelo {

namespace {

bool equalsIgnoringCase(std::string_view text, std::string_view lowerCase) {
    return std::equal(text.begin(), text.end(), lowerCase.begin(), lowerCase.end(),
                      [](char a, char b) { return (a >= 'A' && a <= 'Z' ? char(a - 'A' + 'a') : a) == b; });
}

} // namespace

std::optional<ImageFormat> formatForFileName(const std::filesystem::path &name) {
    // Only the last path component counts: a folder "x.png" does not make its files PNG. A name that is
    // only the extension (".png") counts too, unlike path::extension().
    const std::string fileName = utf8FromPath(name.filename());
    const std::size_t dot = fileName.rfind('.');
    if (dot == std::string::npos)
        return std::nullopt;
    const std::string_view extension = std::string_view(fileName).substr(dot + 1);
    if (equalsIgnoringCase(extension, "jpg") || equalsIgnoringCase(extension, "jpeg"))
        return ImageFormat::Jpeg;
    if (equalsIgnoringCase(extension, "png"))
        return ImageFormat::Png;
    return std::nullopt;
}

} // namespace pravelo
