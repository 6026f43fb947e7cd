#pragma once

#include "imaging/Geometry.h"
#include "imaging/Image.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace pravelo {

struct Monitor {
    std::string name;
    Rect bounds;        // in the source's own desktop coordinates
    double scale = 1.0; // the desktop's scale for it (1.5 at 150 %), as the program sees it
};

// Where the system says a window is: X11 and Windows tell the frame's position, a Wayland compositor only the
// monitor.
struct WindowPlace {
    std::optional<Rect> frame;          // outer frame, decorations included, desktop coordinates
    std::optional<std::size_t> monitor; // index into ScreenSource::monitors()
};

// The message of a copy that failed, with what went wrong in brackets.
inline std::string screenCopyFailure(const std::string &detail) {
    return "画面をコピーできません (" + detail + ")";
}
// No monitor at all to copy.
inline constexpr const char *kNoMonitorMessage = "画面が見つかりません";

// One way of copying a monitor of the desktop as it is shown, at its own resolution.
class ScreenSource {
public:
    virtual ~ScreenSource() = default;
    // In the system's own order, as they are now: asked again at every capture.
    virtual std::vector<Monitor> monitors() = 0;
    // Returns once the display has carried out every request made so far (a hide, for instance).
    virtual void sync() = 0;
    // Called a few milliseconds before a copy: a display server that has been idle answers its first
    // request a millisecond or two late, and a request made now takes that delay inside the wait.
    virtual void wake() {}
    // Sets up what the first copy would otherwise set up itself (shared memory, buffers), after the window
    // is on screen. Never raises: a failure is met again, and reported, by grab().
    virtual void prepare() {}
    // Copies exactly `monitor`, at its size in pixels, into `into`, reusing its buffer when the size matches
    // and nothing shares it. Raises AppError when the copy cannot be made.
    virtual void grab(const Monitor &monitor, Image &into) = 0;
};

} // namespace pravelo
