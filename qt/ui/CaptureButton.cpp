#include "qt/ui/CaptureButton.h"

#include <QKeyEvent>
#include <QMouseEvent>

namespace pravelo {

void CaptureButton::mousePressEvent(QMouseEvent *event) {
    event->accept();
    Q_EMIT mouseDown(event->button());
}

void CaptureButton::keyPressEvent(QKeyEvent *event) {
    switch (event->key()) {
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Select:
        event->accept();
        return;
    default:
        QPushButton::keyPressEvent(event);
    }
}

void CaptureButton::keyReleaseEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Select) {
        event->accept();
        return;
    }
    QPushButton::keyReleaseEvent(event);
}

} // namespace pravelo
