#include "win32/platform/GdiScreenSource.h"

#include "base/AppError.h"
#include "system/windows/SystemMessage.h"
#include "win32/platform/GdiHandles.h"
#include "win32/platform/WideText.h"

#include <dwmapi.h>
#include <shellscalingapi.h>

#include <cstring>
#include <utility>

namespace pravelo {

struct GdiScreenSource::Dib {
    UniqueBitmap bitmap;
    std::uint8_t *bits = nullptr;
    Size size;
};

namespace {

struct DisplayMonitor {
    HMONITOR handle;
    MONITORINFOEXW info;
};

BOOL CALLBACK addMonitor(HMONITOR handle, HDC, LPRECT, LPARAM list) {
    DisplayMonitor monitor{handle, {}};
    monitor.info.cbSize = sizeof monitor.info;
    // A monitor unplugged while the list is made is left out.
    if (GetMonitorInfoW(handle, &monitor.info))
        reinterpret_cast<std::vector<DisplayMonitor> *>(list)->push_back(monitor);
    return TRUE;
}

// In the system's order; empty when the system lists none.
std::vector<DisplayMonitor> displayMonitors() {
    std::vector<DisplayMonitor> list;
    if (!EnumDisplayMonitors(nullptr, nullptr, addMonitor, reinterpret_cast<LPARAM>(&list)))
        list.clear();
    return list;
}

Rect rectOf(const RECT &edges) {
    return Rect::fromEdges(edges.left, edges.top, edges.right, edges.bottom);
}

// "x, y, w x h", with the system's reason when it gave one.
[[noreturn]] void failCopy(const Rect &area, DWORD error) {
    std::string detail = std::to_string(area.x) + ", " + std::to_string(area.y) + ", " +
                         std::to_string(area.width) + " x " + std::to_string(area.height);
    if (error != ERROR_SUCCESS)
        detail += ": " + systemMessage(error);
    throw AppError(screenCopyFailure(detail));
}

std::shared_ptr<GdiScreenSource::Dib> makeDib(const Rect &area) {
    BITMAPINFO format{};
    format.bmiHeader.biSize = sizeof format.bmiHeader;
    format.bmiHeader.biWidth = area.width;
    // Negative: row 0 at the top, as an Image has it.
    format.bmiHeader.biHeight = -area.height;
    format.bmiHeader.biPlanes = 1;
    format.bmiHeader.biBitCount = 24;
    format.bmiHeader.biCompression = BI_RGB;
    void *bits = nullptr;
    SetLastError(ERROR_SUCCESS);
    UniqueBitmap bitmap(CreateDIBSection(nullptr, &format, DIB_RGB_COLORS, &bits, nullptr, 0));
    if (!bitmap || !bits)
        failCopy(area, GetLastError() != ERROR_SUCCESS ? GetLastError() : DWORD(ERROR_NOT_ENOUGH_MEMORY));
    auto dib = std::make_shared<GdiScreenSource::Dib>();
    dib->bitmap = std::move(bitmap);
    dib->bits = static_cast<std::uint8_t *>(bits);
    dib->size = area.size();
    return dib;
}

void copyScreen(const Rect &area, const GdiScreenSource::Dib &into) {
    SetLastError(ERROR_SUCCESS);
    const WindowDc screen(nullptr);
    if (!screen)
        failCopy(area, GetLastError());
    const UniqueMemoryDc memory(CreateCompatibleDC(screen.get()));
    if (!memory)
        failCopy(area, GetLastError());
    const SelectedObject selected(memory.get(), into.bitmap.get());
    if (!selected)
        failCopy(area, GetLastError());
    // CAPTUREBLT: layered windows (tool tips, menus fading out) are on screen too, so they are in the copy.
    if (!BitBlt(memory.get(), 0, 0, area.width, area.height, screen.get(), area.x, area.y,
                SRCCOPY | CAPTUREBLT))
        failCopy(area, GetLastError());
    // The rows are read straight from the section next.
    GdiFlush();
}

} // namespace

GdiScreenSource::GdiScreenSource() = default;
GdiScreenSource::~GdiScreenSource() = default;

std::vector<Monitor> GdiScreenSource::monitors() {
    std::vector<Monitor> result;
    for (const DisplayMonitor &monitor : displayMonitors()) {
        UINT dpiX = USER_DEFAULT_SCREEN_DPI;
        UINT dpiY = USER_DEFAULT_SCREEN_DPI;
        if (FAILED(GetDpiForMonitor(monitor.handle, MDT_EFFECTIVE_DPI, &dpiX, &dpiY)))
            dpiX = USER_DEFAULT_SCREEN_DPI;
        result.push_back(Monitor{utf8FromWide(monitor.info.szDevice), rectOf(monitor.info.rcMonitor),
                                 double(dpiX) / USER_DEFAULT_SCREEN_DPI});
    }
    return result;
}

WindowPlace GdiScreenSource::place(HWND window) const {
    WindowPlace result;
    RECT frame;
    if (GetWindowRect(window, &frame))
        result.frame = rectOf(frame);
    const HMONITOR mine = MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST);
    const std::vector<DisplayMonitor> list = displayMonitors();
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i].handle == mine)
            result.monitor = i;
    return result;
}

void GdiScreenSource::sync() {
    GdiFlush();
    // A hidden window leaves the screen at the compositor's next frame: wait for it. Without composition
    // (Windows 7's basic theme) this returns at once, and what a hide uncovers is repainted by its owners;
    // the settle wait that follows gives them the time.
    DwmFlush();
}

void GdiScreenSource::prepare() {
    if (!m_window)
        return;
    try {
        const std::vector<Monitor> list = monitors();
        const WindowPlace where = place(m_window);
        if (!where.monitor || *where.monitor >= list.size())
            return;
        const Rect area = list[*where.monitor].bounds;
        if (m_ready && m_ready->size == area.size())
            return;
        m_ready.reset();
        m_ready = makeDib(area);
        // Fresh pages cost a fault each at their first touch; here rather than inside the copy.
        std::memset(m_ready->bits, 0, std::size_t(Image::strideFor(area.width)) * std::size_t(area.height));
    } catch (...) {
        // grab() meets the failure again and reports it.
        m_ready.reset();
    }
}

void GdiScreenSource::grab(const Monitor &monitor, Image &into) {
    const Rect &area = monitor.bounds;
    if (area.isEmpty())
        failCopy(area, ERROR_SUCCESS);
    // Asked before the lock below, which counts as one more holder.
    const bool intoIsFree = !into.isShared() && into.size() == area.size();
    std::shared_ptr<Dib> target = m_lent.lock();
    if (!(target && intoIsFree && target->bits == into.bits())) {
        target.reset();
        if (m_ready && m_ready->size == area.size())
            target = std::move(m_ready);
        m_ready.reset();
        if (!target)
            target = makeDib(area);
    }
    copyScreen(area, *target);
    std::uint8_t *const bits = target->bits;
    m_lent = target;
    into = Image::wrap(bits, area.width, area.height, Image::strideFor(area.width), std::move(target));
}

} // namespace pravelo
