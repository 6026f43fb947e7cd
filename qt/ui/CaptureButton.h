#pragma once

#include <QPushButton>

namespace pravelo {

// A push button that acts on the press of any mouse button and on nothing else: Space and Enter start
// no capture.
class CaptureButton final : public QPushButton {
    Q_OBJECT

public:
    using QPushButton::QPushButton;

Q_SIGNALS:
    void mouseDown(Qt::MouseButton button);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
};

} // namespace pravelo
