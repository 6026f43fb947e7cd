#pragma once

#include "imaging/Geometry.h"
#include "imaging/Image.h"

#include <functional>
#include <optional>
#include <string>

namespace pravelo {

// One line of text printed beside the picture (UTF-8): `head`, cut at its end with an ellipsis where the line
// is too long for its rectangle, then `tail`, always whole. Only when the tail alone is too long is it cut
// too.
struct PageCaption {
    std::string head;
    std::string tail;

    bool isEmpty() const { return head.empty() && tail.empty(); }
    friend bool operator==(const PageCaption &, const PageCaption &) = default;
};

// The printable area of the page once the job has started, in device pixels, and the printer's vertical
// resolution.
struct PrintableArea {
    Size size;
    int dotsPerInch = 0;
};

// Where a page's parts go, in device pixels; an empty rectangle: that part is not drawn.
struct PagePlacement {
    Rect picture;
    // The caption in one line, in a Japanese font whose line is as high as this rectangle, never past it.
    Rect caption;

    friend bool operator==(const PagePlacement &, const PagePlacement &) = default;
};

// The printer of the print dialog; tests answer the dialog and fail jobs.
class Printer {
public:
    virtual ~Printer() = default;
    // Shows the print dialog; false when the user cancels. What was chosen stays for the next job of the run.
    virtual bool choose() = 0;
    // Prints one page: `place` receives the printable area once the job has started and returns where the
    // picture is stretched to and where the caption goes. Raises AppError when the job cannot be started or
    // does not reach the spooler.
    virtual void printPage(const Image &picture, const PageCaption &caption,
                           const std::function<PagePlacement(const PrintableArea &)> &place) = 0;
    // The system's default printer, for the self-check; none when there is no printer. Sends nothing.
    virtual std::optional<std::string> defaultPrinterName() = 0;
};

} // namespace pravelo
