#pragma once

#include "ports/ScreenSource.h"

class QWidget;

namespace pravelo {

// Where the system says a Qt window is; each screen source of the Qt front end knows it its own way.
class WindowLocator {
public:
    virtual ~WindowLocator() = default;
    virtual WindowPlace place(const QWidget &window) = 0;
};

} // namespace pravelo
