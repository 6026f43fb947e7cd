#pragma once

#include "imaging/Image.h"

#include <cstdio>
#include <optional>

namespace pravelo {

// The PNG files the program writes itself (8-bit RGB, not interlaced, nothing but their pixels): the whole
// stream inflated at once by libdeflate and the rows unfiltered here, a third of libpng's time. None, with
// the stream back at its start, for any other PNG and for any file it finds at fault: libpng reads those and
// names the fault. AppError only for a size the decoding limits refuse.
std::optional<Image> decodeSimplePng(std::FILE *stream);

} // namespace pravelo
