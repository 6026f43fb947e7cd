#pragma once

#include "ports/Clipboard.h"

namespace pravelo {

// The system clipboard through Qt; on X11 the program itself serves the picture while it runs.
class QtClipboard final : public Clipboard {
public:
    void setImage(const Image &picture) override;
};

} // namespace pravelo
