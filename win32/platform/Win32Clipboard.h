#pragma once

#include "ports/Clipboard.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace pravelo {

class ImageEncoder;

// The system clipboard: the picture as a DIB, from which the system makes its other bitmap formats for
// programs that ask for them, and as "PNG", which programs that paste pictures read first and which keeps
// every pixel.
class Win32Clipboard final : public Clipboard {
public:
    // `encoder` writes the PNG copy; it must outlive this.
    explicit Win32Clipboard(ImageEncoder &encoder) : m_encoder(encoder) {}
    // The window that owns the clipboard's contents: without one the system refuses them.
    void setOwner(HWND owner) { m_owner = owner; }
    void setImage(const Image &picture) override;

private:
    ImageEncoder &m_encoder;
    HWND m_owner = nullptr;
};

} // namespace pravelo
