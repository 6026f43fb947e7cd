/*
 * Composes pictures in a server-side pixmap as large as the root window and makes it the root's
 * background, uploading them in bands of rows that fit one X request. A closing round trip holds
 * the caller back until the server has handled it all, so a grab can follow at once.
 */
#pragma once

#include <QImage>
#include <QPoint>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <utility>
#include <vector>

namespace pravelo::bench {

// Puts each picture on the root window's background at its point, so every grab sees it; the background
// stays when this client leaves.
inline void paintRoot(xcb_connection_t *c, const std::vector<std::pair<QImage, QPoint>> &pictures) {
    xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_pixmap_t pixmap = xcb_generate_id(c);
    xcb_create_pixmap(c, screen->root_depth, pixmap, screen->root, screen->width_in_pixels,
                      screen->height_in_pixels);
    const xcb_gcontext_t gc = xcb_generate_id(c);
    xcb_create_gc(c, gc, pixmap, 0, nullptr);
    // The limit comes in four-byte units, hence the factor; 1024 bytes stay free for the request's
    // own fields.
    const std::size_t maxBytes = std::size_t(xcb_get_maximum_request_length(c)) * 4 - 1024;
    for (const auto &[picture, at] : pictures) {
        const QImage xrgb = picture.convertToFormat(QImage::Format_RGB32);
        const int rowsPerRequest = std::max<int>(1, int(maxBytes / std::size_t(xrgb.bytesPerLine())));
        for (int y = 0; y < xrgb.height(); y += rowsPerRequest) {
            const int rows = std::min(rowsPerRequest, xrgb.height() - y);
            xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc, std::uint16_t(xrgb.width()),
                          std::uint16_t(rows), std::int16_t(at.x()), std::int16_t(at.y() + y), 0,
                          screen->root_depth, std::uint32_t(xrgb.bytesPerLine() * rows),
                          xrgb.constScanLine(y));
        }
    }
    xcb_change_window_attributes(c, screen->root, XCB_CW_BACK_PIXMAP, &pixmap);
    xcb_clear_area(c, 0, screen->root, 0, 0, 0, 0);
    xcb_free_gc(c, gc);
    // The server keeps the background alive by itself, so the pixmap's ID can go now.
    xcb_free_pixmap(c, pixmap);
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

} // namespace pravelo::bench
