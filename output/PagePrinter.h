#pragma once

#include <QImage>
#include <QPrinter>

namespace pravelo {

// Prints picture on one page of printer, stretched into the rectangle printTargetRect gives for angle and
// the printable area the printer reports once the job has started. The printer's settings (chosen in the
// print dialog) apply as they are; no document title is set. Raises AppError when the job cannot be started
// or fails.
void printPicture(QPrinter &printer, const QImage &picture, int angle);

} // namespace pravelo
