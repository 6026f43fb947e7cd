#include "qt/platform/x11/XcbScreenSource.h"

#include "qt/platform/QtGeometry.h"

#include "base/AppError.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/randr.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <sys/ipc.h>
#include <sys/shm.h>

namespace pravelo {

namespace {

struct FreeDeleter {
    void operator()(void *p) const { std::free(p); }
};
template <class T> using Reply = std::unique_ptr<T, FreeDeleter>;

constexpr std::size_t kBandBytes = 2 << 20;

// Lets the other clients draw again however the copy ends.
struct ServerGrab {
    xcb_connection_t *connection;
    ~ServerGrab() {
        xcb_ungrab_server(connection);
        xcb_flush(connection);
    }
};

std::string grabError(const QRect &area) {
    return screenCopyFailure(std::to_string(area.x()) + ", " + std::to_string(area.y()) + ", " +
                             std::to_string(area.width()) + " x " + std::to_string(area.height()));
}

} // namespace

std::unique_ptr<XcbScreenSource> XcbScreenSource::fromApplication() {
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection())
        return nullptr;
    return std::make_unique<XcbScreenSource>(x11->connection());
}

XcbScreenSource::XcbScreenSource(xcb_connection_t *connection) : m_connection(connection) {
    const xcb_setup_t *setup = xcb_get_setup(m_connection);
    xcb_screen_t *screen = xcb_setup_roots_iterator(setup).data;
    m_root = screen->root;
    m_rootRect = QRect(0, 0, screen->width_in_pixels, screen->height_in_pixels);
    m_layout.lsbFirst = setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST;

    for (auto formats = xcb_setup_pixmap_formats_iterator(setup); formats.rem; xcb_format_next(&formats)) {
        if (formats.data->depth == screen->root_depth)
            m_layout.bitsPerPixel = formats.data->bits_per_pixel;
    }
    for (auto depths = xcb_screen_allowed_depths_iterator(screen); depths.rem; xcb_depth_next(&depths)) {
        for (auto visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem;
             xcb_visualtype_next(&visuals)) {
            if (visuals.data->visual_id == screen->root_visual) {
                m_layout.redMask = visuals.data->red_mask;
                m_layout.greenMask = visuals.data->green_mask;
                m_layout.blueMask = visuals.data->blue_mask;
            }
        }
    }

    const xcb_query_extension_reply_t *shm = xcb_get_extension_data(m_connection, &xcb_shm_id);
    if (shm && shm->present) {
        Reply<xcb_shm_query_version_reply_t> version(
            xcb_shm_query_version_reply(m_connection, xcb_shm_query_version(m_connection), nullptr));
        m_shmUsable = version != nullptr;
    }
}

XcbScreenSource::~XcbScreenSource() {
    releaseShm();
}

std::vector<Monitor> XcbScreenSource::monitors() {
    // Asked at every press, the root's size and the monitors in one round trip: a projector plugged in or a
    // resolution changed since the start counts at once.
    const xcb_get_geometry_cookie_t rootCookie = xcb_get_geometry(m_connection, m_root);
    const xcb_query_extension_reply_t *randr = xcb_get_extension_data(m_connection, &xcb_randr_id);
    const bool haveRandr = randr && randr->present;
    xcb_randr_get_monitors_cookie_t monitorsCookie{};
    if (haveRandr)
        monitorsCookie = xcb_randr_get_monitors(m_connection, m_root, 1);
    Reply<xcb_get_geometry_reply_t> root(xcb_get_geometry_reply(m_connection, rootCookie, nullptr));
    if (root)
        m_rootRect = QRect(0, 0, root->width, root->height);

    std::vector<Monitor> result;
    if (haveRandr) {
        Reply<xcb_randr_get_monitors_reply_t> reply(
            xcb_randr_get_monitors_reply(m_connection, monitorsCookie, nullptr));
        if (reply) {
            std::vector<xcb_atom_t> names;
            for (auto it = xcb_randr_get_monitors_monitors_iterator(reply.get()); it.rem;
                 xcb_randr_monitor_info_next(&it)) {
                result.push_back(
                    Monitor{std::string(), Rect{it.data->x, it.data->y, it.data->width, it.data->height}});
                names.push_back(it.data->name);
            }
            // Names not seen before are asked for together: one round trip.
            std::vector<std::pair<xcb_atom_t, xcb_get_atom_name_cookie_t>> asked;
            for (const xcb_atom_t atom : names)
                if (!m_atomNames.count(atom))
                    asked.emplace_back(atom, xcb_get_atom_name(m_connection, atom));
            for (const auto &[atom, cookie] : asked) {
                Reply<xcb_get_atom_name_reply_t> name(xcb_get_atom_name_reply(m_connection, cookie, nullptr));
                if (name)
                    m_atomNames[atom] = std::string(xcb_get_atom_name_name(name.get()),
                                                    std::size_t(xcb_get_atom_name_name_length(name.get())));
            }
            for (std::size_t i = 0; i < names.size(); ++i) {
                const auto known = m_atomNames.find(names[i]);
                if (known != m_atomNames.end())
                    result[i].name = known->second;
            }
        }
    }
    if (result.empty())
        result.push_back(Monitor{"screen", toRect(m_rootRect)});
    // The scale Qt draws the strip at there (QT_SCALE_FACTOR, QT_SCREEN_SCALE_FACTORS).
    for (Monitor &monitor : result)
        for (const QScreen *screen : QGuiApplication::screens())
            if (screen->name().toStdString() == monitor.name)
                monitor.scale = screen->devicePixelRatio();
    return result;
}

WindowPlace XcbScreenSource::place(const QWidget &window) {
    return WindowPlace{toRect(frameOf(window)), std::nullopt};
}

QRect XcbScreenSource::frameOf(const QWidget &window) {
    // The window manager reparents the window into its frame: climb to the child of the root.
    xcb_window_t top = xcb_window_t(window.window()->winId());
    for (;;) {
        Reply<xcb_query_tree_reply_t> tree(
            xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, top), nullptr));
        if (!tree || tree->parent == m_root || tree->parent == XCB_WINDOW_NONE)
            break;
        top = tree->parent;
    }
    // Both asked before either answer is read: one round trip.
    const xcb_get_geometry_cookie_t geometryCookie = xcb_get_geometry(m_connection, top);
    const xcb_translate_coordinates_cookie_t originCookie =
        xcb_translate_coordinates(m_connection, top, m_root, 0, 0);
    Reply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(m_connection, geometryCookie, nullptr));
    Reply<xcb_translate_coordinates_reply_t> origin(
        xcb_translate_coordinates_reply(m_connection, originCookie, nullptr));
    if (!geometry || !origin)
        return {};
    const int border = geometry->border_width;
    return QRect(origin->dst_x - border, origin->dst_y - border, geometry->width + 2 * border,
                 geometry->height + 2 * border);
}

void XcbScreenSource::sync() {
    xcb_flush(m_connection);
    Reply<xcb_get_input_focus_reply_t> reply(
        xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
}

void XcbScreenSource::wake() {
    sync();
}

bool XcbScreenSource::ensureShm(std::size_t bytes) {
    if (m_shmAddr && m_shmSize >= bytes)
        return true;
    releaseShm();
    const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (id < 0)
        return false;
    void *addr = shmat(id, nullptr, 0);
    if (addr == reinterpret_cast<void *>(-1)) {
        shmctl(id, IPC_RMID, nullptr);
        return false;
    }
    const std::uint32_t seg = xcb_generate_id(m_connection);
    Reply<xcb_generic_error_t> error(
        xcb_request_check(m_connection, xcb_shm_attach_checked(m_connection, seg, std::uint32_t(id), 0)));
    // Marked for removal at once: the segment goes away with the last detach, even after a crash.
    shmctl(id, IPC_RMID, nullptr);
    if (error) {
        shmdt(addr);
        return false;
    }
    m_shmId = id;
    m_shmSeg = seg;
    m_shmAddr = static_cast<std::uint8_t *>(addr);
    m_shmSize = bytes;
    return true;
}

void XcbScreenSource::releaseShm() {
    if (!m_shmAddr)
        return;
    xcb_shm_detach(m_connection, m_shmSeg);
    xcb_flush(m_connection);
    shmdt(m_shmAddr);
    m_shmAddr = nullptr;
    m_shmSize = 0;
    m_shmId = -1;
}

bool XcbScreenSource::grabWithShm(const QRect &area, Image &into) {
    const std::uint32_t bytesPerLine = std::uint32_t(area.width()) * std::uint32_t(m_layout.bitsPerPixel / 8);
    // The server's copy goes through a small segment, band by band, straight into the 24-bit picture: a
    // segment of the whole monitor would cost one more 32-bit frame of memory and of cache. The segment has
    // two halves: the server copies the next band into one while this converts the last from the other.
    const int bandRows = std::clamp(int(kBandBytes / bytesPerLine), 1, area.height());
    const std::uint32_t bandBytes = bytesPerLine * std::uint32_t(bandRows);
    if (!ensureShm(2 * std::size_t(bandBytes)))
        return false;
    prepareBgr888(into, Size{area.width(), area.height()});
    auto offsetOf = [&](int top) { return (top / bandRows) % 2 ? bandBytes : 0u; };
    auto request = [&](int top) {
        const int rows = std::min(bandRows, area.height() - top);
        return xcb_shm_get_image(m_connection, m_root, std::int16_t(area.x()), std::int16_t(area.y() + top),
                                 std::uint16_t(area.width()), std::uint16_t(rows), ~0u,
                                 XCB_IMAGE_FORMAT_Z_PIXMAP, m_shmSeg, offsetOf(top));
    };
    // Nobody draws between the bands: the picture is one moment of the screen, as with a single request.
    xcb_grab_server(m_connection);
    const ServerGrab ungrab{m_connection};
    xcb_shm_get_image_cookie_t cookie = request(0);
    for (int top = 0; top < area.height(); top += bandRows) {
        const int rows = std::min(bandRows, area.height() - top);
        xcb_generic_error_t *rawError = nullptr;
        Reply<xcb_shm_get_image_reply_t> reply(xcb_shm_get_image_reply(m_connection, cookie, &rawError));
        Reply<xcb_generic_error_t> error(rawError);
        if (!reply || error)
            return false;
        if (top + bandRows < area.height()) {
            cookie = request(top + bandRows);
            xcb_flush(m_connection);
        }
        convertRowsToBgr888(m_shmAddr + offsetOf(top), bytesPerLine, rows, m_layout, into, top);
    }
    return true;
}

void XcbScreenSource::grab(const Monitor &monitor, Image &into) {
    grabArea(toQRect(monitor.bounds), into);
}

void XcbScreenSource::prepare() {
    if (!m_shmUsable || m_layout.bitsPerPixel % 8 != 0 || m_rootRect.isEmpty() || !ensureShm(2 * kBandBytes))
        return;
    // The segment's pages are touched now, not during the first copy: ours here, and the server's by one
    // copy into each half (its first writes there cost it a page fault per 4 KiB, 15 ms for the 4 MiB).
    std::memset(m_shmAddr, 0, m_shmSize);
    const std::uint32_t bytesPerLine =
        std::uint32_t(m_rootRect.width()) * std::uint32_t(m_layout.bitsPerPixel / 8);
    const int rows = std::clamp(int(kBandBytes / bytesPerLine), 1, m_rootRect.height());
    for (const std::uint32_t offset : {0u, std::uint32_t(kBandBytes)}) {
        const xcb_shm_get_image_cookie_t cookie =
            xcb_shm_get_image(m_connection, m_root, 0, 0, std::uint16_t(m_rootRect.width()),
                              std::uint16_t(rows), ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, m_shmSeg, offset);
        xcb_generic_error_t *rawError = nullptr;
        Reply<xcb_shm_get_image_reply_t> reply(xcb_shm_get_image_reply(m_connection, cookie, &rawError));
        Reply<xcb_generic_error_t> error(rawError);
    }
}

void XcbScreenSource::grabArea(const QRect &wanted, Image &into) {
    // The server refuses any part outside the root window; copy only what exists.
    const QRect area = wanted.intersected(m_rootRect);
    if (area.isEmpty())
        throw AppError(grabError(wanted));

    if (m_shmUsable && m_layout.bitsPerPixel % 8 == 0) {
        if (grabWithShm(area, into))
            return;
        m_shmUsable = false; // e.g. a remote server: fall back for good
        releaseShm();
    }

    xcb_generic_error_t *rawError = nullptr;
    Reply<xcb_get_image_reply_t> reply(xcb_get_image_reply(
        m_connection,
        xcb_get_image(m_connection, XCB_IMAGE_FORMAT_Z_PIXMAP, m_root, std::int16_t(area.x()),
                      std::int16_t(area.y()), std::uint16_t(area.width()), std::uint16_t(area.height()), ~0u),
        &rawError));
    Reply<xcb_generic_error_t> error(rawError);
    if (!reply || error)
        throw AppError(grabError(area));
    const int length = xcb_get_image_data_length(reply.get());
    const std::uint32_t bytesPerLine = std::uint32_t(length / area.height());
    convertToBgr888(xcb_get_image_data(reply.get()), bytesPerLine, area.width(), area.height(), m_layout,
                    into);
}

} // namespace pravelo
