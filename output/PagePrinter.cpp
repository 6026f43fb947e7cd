#include "output/PagePrinter.h"

#include "output/PrintLayout.h"
#include "platform/Printer.h"

namespace pravelo {

void printPicture(Printer &printer, const QImage &picture, int angle) {
    printer.printPage(picture,
                      [&](QSize page) { return printTargetRect(angle, page, picture.size()).toQRect(); });
}

} // namespace pravelo
