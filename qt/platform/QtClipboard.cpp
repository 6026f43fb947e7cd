#include "qt/platform/QtClipboard.h"

#include "platform/AppError.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace pravelo {

void QtClipboard::setImage(const QImage &picture) {
    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->setImage(picture, QClipboard::Clipboard);
    // Taking the clipboard can fail without a word (another program holds it): check what it holds now.
    const QMimeData *held = clipboard->mimeData(QClipboard::Clipboard);
    if (!held || !held->hasImage())
        throw AppError(QStringLiteral("クリップボード %1 を開けません").arg(QStringLiteral("CLIPBOARD")));
}

} // namespace pravelo
