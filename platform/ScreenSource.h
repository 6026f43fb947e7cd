#pragma once

#include "imaging/Image.h"

#include <QRect>
#include <QString>
#include <cstddef>
#include <optional>
#include <vector>

class QWidget;

namespace pravelo {

struct Monitor {
    QString name;
    QRect bounds; // in the source's own desktop coordinates
};

// Where the system says a window is: X11 tells the frame's position, a Wayland compositor only the monitor.
struct WindowPlace {
    std::optional<QRect> frame;         // outer frame, decorations included, desktop coordinates
    std::optional<std::size_t> monitor; // index into monitors()
};

// One way of copying a monitor of the desktop as it is shown, at its own resolution.
class ScreenSource {
public:
    virtual ~ScreenSource() = default;
    // In the system's own order, as they are now: asked again at every capture.
    virtual std::vector<Monitor> monitors() = 0;
    virtual WindowPlace place(const QWidget &window) = 0;
    // Returns once the display has carried out every request made so far (a hide, for instance).
    virtual void sync() = 0;
    // Called a few milliseconds before a copy: a display server that has been idle answers its first
    // request a millisecond or two late, and a request made now takes that delay inside the wait.
    virtual void wake() {}
    // Copies exactly `monitor`, at its size in pixels, into `into`, reusing its buffer when the size matches
    // and nothing else shares it. Raises AppError when the copy cannot be made.
    virtual void grab(const Monitor &monitor, Image &into) = 0;
};

} // namespace pravelo
