/*
 * Copies one output by taking a picture of the whole desktop and cutting the output's part from
 * it. The layout's logical rectangles locate that part, and the output's pixel size decides how
 * large the result is.
 */
#include "qt/platform/wayland/PortalOutputCopy.h"

#include "base/AppError.h"
#include "ports/ScreenSource.h"
#include "qt/platform/QtGeometry.h"
#include "qt/platform/wayland/PortalPicture.h"

namespace pravelo {

PortalOutputCopy::PortalOutputCopy(PortalScreenshot screenshot) : m_screenshot(std::move(screenshot)) {}

std::string PortalOutputCopy::name() const {
    return "desktop portal (org.freedesktop.portal.Screenshot)";
}

void PortalOutputCopy::copy(const std::vector<CompositorOutput> &layout, std::size_t index, Image &into) {
    std::vector<QRect> logical;
    for (const CompositorOutput &output : layout)
        logical.push_back(toQRect(output.logical));
    // at() throws for a bad index before a screenshot is requested.
    const CompositorOutput &output = layout.at(index);
    const QImage desktop = m_screenshot.take();
    const QRect part = monitorArea(logical, index, desktop.size());
    // An empty part means the picture and the layout do not fit together, so the message gives
    // both sizes.
    if (part.isEmpty())
        throw AppError(screenCopyFailure(
            QStringLiteral("%1, %2, %3 x %4: スクリーンショットの大きさ %5 x %6 が画面の配置と合いません")
                .arg(output.logical.x)
                .arg(output.logical.y)
                .arg(output.logical.width)
                .arg(output.logical.height)
                .arg(desktop.width())
                .arg(desktop.height())
                .toStdString()));
    cutMonitor(desktop, part, toQSize(output.pixels), into);
}

} // namespace pravelo
