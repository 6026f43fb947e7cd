#pragma once

#include "imaging/Geometry.h"

namespace pravelo {

// A rectangle in device pixels; right and bottom are exclusive.
struct PrintRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    int width() const { return right - left; }
    int height() const { return bottom - top; }
    bool isEmpty() const { return right <= left || bottom <= top; }
    Rect toRect() const { return Rect::fromEdges(left, top, right, bottom); }
    friend bool operator==(const PrintRect &, const PrintRect &) = default;
};

// Where the picture is stretched on a page whose printable area is page (device pixels), for the angle the
// picture was turned by (read modulo 360, so -90 counts as 270 and 450 as 90):
//   0, 180:  r = PW / pw, rectangle (400, 0, PW, Trunc(ph * r) - 225)
//   90, 270: r = PH / ph, rectangle (600, 0, Trunc(pw * r) + 338, PH)
// A rectangle that runs past the printable area is shrunk about its top-left corner, keeping its own
// proportions, until it fits. Any other angle, and a rectangle of the table that has no area or no room left
// beside its margin, gives the picture fitted into the page at its top-left corner with the picture's own
// proportions. An empty picture or page gives an empty rectangle.
PrintRect printTargetRect(int angle, Size page, Size picture);

// The room a line of text under the picture takes, in device pixels: the line itself and the gap above it.
struct CaptionSpace {
    int gap = 0;
    int height = 0;

    bool isEmpty() const { return height <= 0; }
    friend bool operator==(const CaptionSpace &, const CaptionSpace &) = default;
};

// Small type, 3.5 mm high, 1 mm below the picture, at the page's vertical dots per inch; none for a
// resolution the printer does not report.
CaptionSpace captionSpace(int dotsPerInch);

struct PageLayout {
    PrintRect picture;
    PrintRect caption; // empty: no line on the page

    friend bool operator==(const PageLayout &, const PageLayout &) = default;
};

// The picture where printTargetRect puts it and, with a caption, the line under it: from the picture's left
// edge to the page's right edge, `caption.gap` below the picture, inside the page. Where the page has no room
// below the picture, the picture shrinks about its top-left corner, keeping its proportions, until the line
// fits; the line never overlaps it. A page too low for a line and a pixel of picture gets the picture alone.
PageLayout printPageLayout(int angle, Size page, Size picture, CaptionSpace caption);

} // namespace pravelo
