#pragma once

#include <QPushButton>

namespace pravelo {

// A push button that acts at the press of any mouse button, not at its release. The keys stand for the
// buttons: Space or Enter for the left one, with Shift for the right one; a click made without the mouse (a
// screen reader's Press action) is a left press. The right button opens no menu; the menu key and Shift+F10
// ask the strip for its menu.
class CaptureButton final : public QPushButton {
    Q_OBJECT

public:
    explicit CaptureButton(const QString &text, QWidget *parent = nullptr);

Q_SIGNALS:
    // A mouse button pressed, or what stands for it.
    void mouseDown(Qt::MouseButton button);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
};

} // namespace pravelo
