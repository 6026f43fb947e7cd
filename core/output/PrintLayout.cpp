#include "output/PrintLayout.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace pravelo {

namespace {

// The largest w' x h' with w':h' = w:h (rounded down) that fits in maxWidth x maxHeight.
Size shrinkToFit(std::int64_t width, std::int64_t height, std::int64_t maxWidth, std::int64_t maxHeight) {
    if (width * maxHeight <= height * maxWidth) {
        // Height limits; at least one pixel so that a sliver of a picture is not lost altogether.
        return Size{static_cast<int>(std::max<std::int64_t>(1, width * maxHeight / height)),
                    static_cast<int>(maxHeight)};
    }
    return Size{static_cast<int>(maxWidth),
                static_cast<int>(std::max<std::int64_t>(1, height * maxWidth / width))};
}

// Truncation toward zero; absurd sizes saturate instead of overflowing, and are shrunk to the page later.
int truncated(long double value) {
    constexpr long double limit = 1 << 30;
    return static_cast<int>(std::clamp(value, -limit, limit));
}

PrintRect fitPicture(Size page, Size picture) {
    const Size size = shrinkToFit(picture.width, picture.height, page.width, page.height);
    return PrintRect{0, 0, size.width, size.height};
}

} // namespace

PrintRect printTargetRect(int angle, Size page, Size picture) {
    if (page.isEmpty() || picture.isEmpty())
        return PrintRect{};
    const int quarter = ((angle % 360) + 360) % 360;
    // Extended precision and truncation toward zero as the layout has always been computed.
    PrintRect rect;
    if (quarter == 0 || quarter == 180) {
        const long double r = static_cast<long double>(page.width) / picture.width;
        rect = PrintRect{400, 0, page.width, truncated(picture.height * r) - 225};
    } else if (quarter == 90 || quarter == 270) {
        const long double r = static_cast<long double>(page.height) / picture.height;
        rect = PrintRect{600, 0, truncated(picture.width * r) + 338, page.height};
    } else {
        return fitPicture(page, picture);
    }
    // A very wide picture at 0 leaves no height after the 225 cut, and a page narrower than the left margin
    // leaves no width: the margins make no sense there, so the picture is fitted to the page instead.
    if (rect.isEmpty() || rect.left >= page.width || rect.top >= page.height)
        return fitPicture(page, picture);
    if (rect.right <= page.width && rect.bottom <= page.height)
        return rect;
    const Size size =
        shrinkToFit(rect.width(), rect.height(), page.width - rect.left, page.height - rect.top);
    return PrintRect{rect.left, rect.top, rect.left + size.width, rect.top + size.height};
}

CaptionSpace captionSpace(int dotsPerInch) {
    if (dotsPerInch <= 0)
        return {};
    constexpr double kLineMillimetres = 3.5;
    constexpr double kGapMillimetres = 1.0;
    constexpr double kMillimetresPerInch = 25.4;
    const auto pixels = [dotsPerInch](double millimetres) {
        return std::max(1, int(std::lround(millimetres * dotsPerInch / kMillimetresPerInch)));
    };
    return {pixels(kGapMillimetres), pixels(kLineMillimetres)};
}

PageLayout printPageLayout(int angle, Size page, Size picture, CaptionSpace caption) {
    PageLayout layout{printTargetRect(angle, page, picture), {}};
    if (layout.picture.isEmpty() || caption.isEmpty())
        return layout;
    const std::int64_t room = std::int64_t(page.height) - caption.gap - caption.height;
    PrintRect &rect = layout.picture;
    if (room <= rect.top)
        return layout;
    if (rect.bottom > room) {
        const Size size = shrinkToFit(rect.width(), rect.height(), rect.width(), room - rect.top);
        rect.right = rect.left + size.width;
        rect.bottom = rect.top + size.height;
    }
    const int top = rect.bottom + caption.gap;
    layout.caption = PrintRect{rect.left, top, page.width, top + caption.height};
    return layout;
}

} // namespace pravelo
