/*
 * Makes the one-line caption and prints the picture, choosing both rectangles inside the callback
 * because the page size and resolution come from the printer.
 */
#include "output/PagePrinter.h"

#include "output/PrintLayout.h"

namespace pravelo {

PageCaption pageCaption(const std::string &nameLine, const std::string &pressTime) {
    std::string name = nameLine;
    // Bytes of multi-byte UTF-8 characters are 0x80 or more; the unsigned cast keeps them from
    // counting as below 0x20.
    for (char &c : name)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = ' ';
    if (name.empty())
        return {"", pressTime};
    return {name, "  " + pressTime};
}

void printPicture(Printer &printer, const Image &picture, int angle, const PageCaption &caption) {
    printer.printPage(picture, caption, [&](const PrintableArea &page) {
        const CaptionSpace space = caption.isEmpty() ? CaptionSpace{} : captionSpace(page.dotsPerInch);
        const PageLayout layout = printPageLayout(angle, page.size, picture.size(), space);
        return PagePlacement{layout.picture.toRect(), layout.caption.toRect()};
    });
}

} // namespace pravelo
