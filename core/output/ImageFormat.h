#pragma once

#include "ports/ImageEncoder.h"

#include <filesystem>
#include <optional>

namespace pravelo {

// The format named by the file name's extension, letter case ignored: ".jpg" and ".jpeg" give JPEG, ".png"
// gives PNG. Any other name gives nullopt; the caller then uses the format of the chosen dialog filter.
std::optional<ImageFormat> formatForFileName(const std::filesystem::path &name);

} // namespace pravelo
