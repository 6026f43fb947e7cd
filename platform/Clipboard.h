#pragma once

#include "imaging/Image.h"

namespace pravelo {

class Clipboard {
public:
    virtual ~Clipboard() = default;
    // Puts the picture on the clipboard; it may keep `picture`'s pixels without a copy. Raises AppError when
    // the clipboard cannot be taken, leaving it as it was.
    virtual void setImage(const Image &picture) = 0;
};

} // namespace pravelo
