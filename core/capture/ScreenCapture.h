#pragma once

#include "imaging/Image.h"
#include "ports/ScreenSource.h"

#include <chrono>
#include <functional>

namespace pravelo {

class StripWindow;

// How long the system gets to take the strip off the screen, or put it back, before the copy.
inline constexpr std::chrono::milliseconds kSettleTime{500};

// Copies the monitor that holds the strip, optionally without the strip in the picture.
class ScreenCapture {
public:
    ScreenCapture(ScreenSource &source, std::chrono::milliseconds settleTime);

    // `into` receives exactly the chosen monitor's pixels; its buffer is reused. `duringWait` runs inside the
    // settle time, which still ends the full time after the hide.
    void capture(StripWindow &window, bool withWindow, Image &into,
                 const std::function<void()> &duringWait = {});

    // The monitor the window is on now: the one the system names, otherwise the one holding most of its
    // frame.
    Monitor monitorOf(StripWindow &window);

private:
    ScreenSource &m_source;
    std::chrono::milliseconds m_settleTime;
};

} // namespace pravelo
