#pragma once

#include "imaging/PixelConversion.h"
#include "ports/ScreenSource.h"
#include "qt/platform/WindowLocator.h"

#include <QRect>

#include <map>
#include <memory>
#include <string>

#include <cstddef>
#include <cstdint>

struct xcb_connection_t;

namespace pravelo {

// Screen copy and monitor list straight from the X server: RandR monitors and MIT-SHM, with a plain
// GetImage fallback. Uses Qt's own connection so that a hide is flushed on the same stream.
class XcbScreenSource final : public ScreenSource, public WindowLocator {
public:
    // Null when the application does not run on X11.
    static std::unique_ptr<XcbScreenSource> fromApplication();
    explicit XcbScreenSource(xcb_connection_t *connection);
    ~XcbScreenSource() override;
    XcbScreenSource(const XcbScreenSource &) = delete;
    XcbScreenSource &operator=(const XcbScreenSource &) = delete;

    std::vector<Monitor> monitors() override;
    WindowPlace place(const QWidget &window) override;
    void sync() override;
    void wake() override;
    void prepare() override;
    void grab(const Monitor &monitor, Image &into) override;

private:
    QRect frameOf(const QWidget &window);
    void grabArea(const QRect &wanted, Image &into);
    bool ensureShm(std::size_t bytes);
    void releaseShm();
    bool grabWithShm(const QRect &area, Image &into);

    xcb_connection_t *m_connection;
    std::uint32_t m_root = 0;
    QRect m_rootRect; // the root window as monitors() last found it
    PixelLayout m_layout;
    bool m_shmUsable = false;
    int m_shmId = -1;
    std::uint32_t m_shmSeg = 0;
    std::uint8_t *m_shmAddr = nullptr;
    std::size_t m_shmSize = 0;
    // Monitor names are atoms, which keep their names for the server's life: each is asked for once.
    std::map<std::uint32_t, std::string> m_atomNames;
};

} // namespace pravelo
