#pragma once

#include "imaging/Image.h"

#include <cstdio>
#include <optional>

namespace pravelo {

class WorkerThread;

// The PNG files the program writes itself (8-bit RGB, not interlaced, nothing but their pixels): the whole
// stream inflated at once by libdeflate and the rows unfiltered here, a third of libpng's time; a file the
// writer compressed in two halves is read in two halves too, the lower on `helper` when one is given. None,
// with the stream back at its start, for any other PNG and for any file it finds at fault: libpng reads those
// and names the fault. AppError only for a size the decoding limits refuse.
std::optional<Image> decodeSimplePng(std::FILE *stream, WorkerThread *helper);

} // namespace pravelo
