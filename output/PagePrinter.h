#pragma once

#include "imaging/Image.h"

namespace pravelo {

class Printer;

// Prints picture on one page, stretched into the rectangle printTargetRect gives for angle and the printable
// area the printer reports once the job has started. Raises AppError when the job fails.
void printPicture(Printer &printer, const Image &picture, int angle);

} // namespace pravelo
