#include "output/PagePrinter.h"

#include "output/PrintLayout.h"
#include "platform/Printer.h"

namespace pravelo {

void printPicture(Printer &printer, const QImage &picture, int angle) {
    printer.printPage(picture, [&](QSize page) {
        const Rect target =
            printTargetRect(angle, {page.width(), page.height()}, {picture.width(), picture.height()})
                .toRect();
        return QRect(target.x, target.y, target.width, target.height);
    });
}

} // namespace pravelo
