#pragma once

#include "imaging/Image.h"
#include "system/linux/PictureInput.h"

namespace pravelo {

class WorkerThread;

// A PNG through libpng: every colour type and depth, interlaced or not, transparency composed onto white; the
// program's own files faster, with `helper` for a second core. AppError as ImageDecoder describes.
Size probePng(PictureInput &input);
Image decodePng(PictureInput &input, WorkerThread *helper = nullptr);

} // namespace pravelo
