#pragma once

#include <QImage>

namespace pravelo {

class Clipboard {
public:
    virtual ~Clipboard() = default;
    // Throws AppError when the clipboard cannot be taken.
    virtual void setImage(const QImage &picture) = 0;
};

} // namespace pravelo
