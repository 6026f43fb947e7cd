#pragma once

#include "imaging/Geometry.h"
#include "imaging/Image.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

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

// What one page holds, in device pixels: pictures stretched into their rectangles, lines of text, and filled
// rectangles (a table's rules, a shaded row). Drawn in that order.
struct PagePicture {
    Image picture;
    Rect rect;
};

// One line of text in a Japanese font whose line is as high as `rect`, cut as PageCaption says; `strong` text
// is bold, for what must stand out.
struct PageText {
    Rect rect;
    PageCaption text;
    bool strong = false;
};

struct PrintedPage {
    std::vector<PagePicture> pictures;
    std::vector<PageText> texts;
    std::vector<Rect> fills; // black; a rule is a thin one
};

// A job of pages on the chosen printer, handed to the spooler whole by end(). Destroyed without end(), or
// after a page failed, it is aborted: the spooler gets none of its pages.
class PrintJob {
public:
    virtual ~PrintJob() = default;
    // The printable area of every page of the job.
    virtual PrintableArea area() const = 0;
    // Draws the next page; AppError when the printer fails.
    virtual void page(const PrintedPage &page) = 0;
    // Sends the job; AppError when it does not reach the spooler.
    virtual void end() = 0;
};

// The printer of the print dialog; tests answer the dialog and fail jobs.
class Printer {
public:
    virtual ~Printer() = default;
    // Shows the print dialog; false when the user cancels. What was chosen stays for the next job of the run.
    virtual bool choose() = 0;
    // Starts a job on the printer chosen (without a choice: the system's default). `name` is the document's
    // name in the spooler. Raises AppError when the job cannot be started.
    virtual std::unique_ptr<PrintJob> startJob(const std::string &name) = 0;

    // Prints one page as a job of its own: `place` receives the printable area once the job has started and
    // returns where the picture is stretched to and where the caption goes. Raises AppError when the job
    // cannot be started or does not reach the spooler.
    void printPage(const Image &picture, const PageCaption &caption,
                   const std::function<PagePlacement(const PrintableArea &)> &place) {
        const std::unique_ptr<PrintJob> job = startJob("Pravelo");
        const PagePlacement placed = place(job->area());
        PrintedPage page;
        if (!placed.picture.isEmpty())
            page.pictures.push_back({picture, placed.picture});
        if (!placed.caption.isEmpty() && !caption.isEmpty())
            page.texts.push_back({placed.caption, caption});
        job->page(page);
        job->end();
    }
    // The system's default printer, for the self-check; none when there is no printer. Sends nothing.
    virtual std::optional<std::string> defaultPrinterName() = 0;
};

} // namespace pravelo
