#pragma once

#include "qt/platform/wayland/CompositorOutputs.h"
#include "qt/platform/wayland/OutputCopy.h"

#include <memory>

struct wl_shm;
struct zwlr_screencopy_manager_v1;

namespace pravelo {

// The copy wlroots compositors (sway, labwc, Hyprland) offer their clients: the compositor writes one
// output's current frame, at its physical size and without the pointer, into shared memory of ours; what
// `grim -o` does.
class WlrScreencopy : public OutputCopy {
public:
    // nullptr when the compositor offers no wlr-screencopy or no shared memory.
    static std::unique_ptr<WlrScreencopy> offeredBy(std::shared_ptr<CompositorOutputs> outputs);
    ~WlrScreencopy() override;

    std::string name() const override;
    void copy(const std::vector<CompositorOutput> &layout, std::size_t index, Image &into) override;

private:
    struct Buffer;
    WlrScreencopy(std::shared_ptr<CompositorOutputs> outputs, zwlr_screencopy_manager_v1 *manager,
                  wl_shm *shm);
    Buffer &bufferFor(std::uint32_t format, int width, int height, std::uint32_t stride);

    std::shared_ptr<CompositorOutputs> m_outputs;
    zwlr_screencopy_manager_v1 *m_manager;
    wl_shm *m_shm;
    std::unique_ptr<Buffer> m_buffer; // kept for the next copy of the same size
};

} // namespace pravelo
