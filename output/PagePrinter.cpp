/*
 * Leaves the choice of rectangle to a callback, because the printable size is known only once the
 * job has started.
 */
#include "output/PagePrinter.h"

#include "output/PrintLayout.h"
#include "platform/Printer.h"

namespace pravelo {

void printPicture(Printer &printer, const Image &picture, int angle) {
    printer.printPage(picture,
                      [&](Size page) { return printTargetRect(angle, page, picture.size()).toRect(); });
}

} // namespace pravelo
