#pragma once

#include "imaging/Image.h"
#include "system/linux/PictureInput.h"

namespace pravelo {

// A JPEG through libjpeg-turbo: baseline and progressive, grey, YCbCr, RGB and CMYK (Adobe's inverted
// samples or plain ones). A file that ends before its pictures' end is refused, not shown half grey.
// AppError as ImageDecoder describes.
Size probeJpeg(PictureInput &input);
Image decodeJpeg(PictureInput &input);

} // namespace pravelo
