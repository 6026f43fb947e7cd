#include "qt/platform/QtClipboard.h"

#include "base/AppError.h"
#include "qt/platform/QtImage.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace pravelo {

void QtClipboard::setImage(const Image &picture) {
    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->setImage(toQImage(picture), QClipboard::Clipboard);
    // Taking the clipboard can fail without a word (another program holds it): check what it holds now.
    const QMimeData *held = clipboard->mimeData(QClipboard::Clipboard);
    if (!held || !held->hasImage())
        throw AppError(clipboardBusy("CLIPBOARD"));
}

} // namespace pravelo
