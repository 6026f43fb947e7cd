#pragma once

#include "qt/platform/QtImage.h"
#include "support/SamePicture.h"

#include <QImage>

namespace pravelo::testing {

// The core's comparison, on the pictures' 24-bit colours (alpha is not compared).
inline ::testing::AssertionResult samePicture(const QImage &actual, const QImage &expected, const char *tag) {
    return samePicture(imageFromQImage(actual), imageFromQImage(expected), tag);
}

} // namespace pravelo::testing
