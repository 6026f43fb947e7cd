#include "qt/ui/CaptureButton.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMouseEvent>

namespace pravelo {

namespace {

bool isPressKey(const QKeyEvent *event) {
    switch (event->key()) {
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Select:
        return true;
    default:
        return false;
    }
}

} // namespace

CaptureButton::CaptureButton(const QString &text, QWidget *parent) : QPushButton(text, parent) {
    // Mouse presses and keys never click (both are taken before the button sees them): a click is the Press
    // action of accessibility (animateClick) or click() itself.
    connect(this, &QAbstractButton::clicked, this, [this] {
        // Drawn released before the copy.
        repaint();
        Q_EMIT mouseDown(Qt::LeftButton);
    });
}

void CaptureButton::mousePressEvent(QMouseEvent *event) {
    event->accept();
    Q_EMIT mouseDown(event->button());
}

void CaptureButton::keyPressEvent(QKeyEvent *event) {
    if (!isPressKey(event)) {
        QPushButton::keyPressEvent(event);
        return;
    }
    event->accept();
    // A key held down is one press.
    if (!event->isAutoRepeat())
        Q_EMIT mouseDown(event->modifiers() & Qt::ShiftModifier ? Qt::RightButton : Qt::LeftButton);
}

void CaptureButton::keyReleaseEvent(QKeyEvent *event) {
    if (isPressKey(event)) {
        event->accept();
        return;
    }
    QPushButton::keyReleaseEvent(event);
}

void CaptureButton::contextMenuEvent(QContextMenuEvent *event) {
    // The right button's press was a capture; from the keyboard the strip's menu opens (its parent's).
    if (event->reason() == QContextMenuEvent::Mouse)
        event->accept();
    else
        event->ignore();
}

} // namespace pravelo
