#pragma once

#include "imaging/Image.h"
#include "system/linux/PictureInput.h"

namespace pravelo {

// A PNG through libpng: every colour type and depth, interlaced or not, transparency composed onto white.
// AppError as ImageDecoder describes.
Size probePng(PictureInput &input);
Image decodePng(PictureInput &input);

} // namespace pravelo
