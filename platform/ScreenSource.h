#pragma once

#include <QImage>
#include <QRect>
#include <QString>
#include <vector>

class QWidget;

namespace pravelo {

struct Monitor {
    QString name;
    QRect bounds; // desktop coordinates, physical pixels
};

// The desktop as the display server holds it, in physical pixels whatever Qt's scaling.
class ScreenSource {
public:
    virtual ~ScreenSource() = default;
    // In the system's own order.
    virtual std::vector<Monitor> monitors() = 0;
    // The window's outer frame (decorations included) in desktop coordinates.
    virtual QRect windowFrame(const QWidget &window) = 0;
    // Returns once the server has carried out every request made so far (a hide, for instance).
    virtual void sync() = 0;
    // Copies `area` into `into` as Format_BGR888, reusing its buffer when the size matches.
    virtual void grab(const QRect &area, QImage &into) = 0;
};

} // namespace pravelo
