#pragma once

#include "imaging/Image.h"

#include <string>

namespace pravelo {

// "クリップボード <name> を開けません", the message of a clipboard another program holds.
inline std::string clipboardBusy(const std::string &name) {
    return "クリップボード " + name + " を開けません";
}

class Clipboard {
public:
    virtual ~Clipboard() = default;
    // Puts the picture on the clipboard; it may keep `picture`'s pixels without a copy. Raises AppError when
    // the clipboard cannot be taken, leaving it as it was.
    virtual void setImage(const Image &picture) = 0;
};

} // namespace pravelo
