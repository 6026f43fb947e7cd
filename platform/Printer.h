#pragma once

#include "imaging/Geometry.h"
#include "imaging/Image.h"

#include <functional>

namespace pravelo {

// The printer of the print dialog; tests answer the dialog and fail jobs.
class Printer {
public:
    virtual ~Printer() = default;
    // Shows the print dialog; false when the user cancels. What was chosen stays for the next job of the run.
    virtual bool choose() = 0;
    // Prints one page: `place` receives the printable area in device pixels once the job has started and
    // returns the rectangle the picture is stretched into (empty: nothing drawn). Raises AppError when the
    // job cannot be started or does not reach the spooler.
    virtual void printPage(const Image &picture, const std::function<Rect(Size)> &place) = 0;
};

} // namespace pravelo
