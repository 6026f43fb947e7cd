#pragma once

#include "imaging/Image.h"
#include "ports/Printer.h"

#include <string>

namespace pravelo {

// The line printed under the picture: the name line, two spaces and the press time ("yyyy/mm/dd hh:nn"); the
// name is what gets cut when the line is too long, never the time. An empty name line leaves the time alone.
// Control characters (a pasted tab or line break) become spaces, so the line stays one line.
PageCaption pageCaption(const std::string &nameLine, const std::string &pressTime);

// Prints picture on one page, stretched into the rectangle printTargetRect gives for angle and the printable
// area the printer reports once the job has started; with a caption, the line under it (printPageLayout).
// Raises AppError when the job fails.
void printPicture(Printer &printer, const Image &picture, int angle, const PageCaption &caption = {});

} // namespace pravelo
