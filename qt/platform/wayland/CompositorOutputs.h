#pragma once

#include "imaging/Geometry.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct wl_display;
struct wl_output;
struct wl_registry;
struct zxdg_output_manager_v1;

namespace pravelo {

// One output as the compositor itself describes it, whatever XWayland or Qt make of it.
struct CompositorOutput {
    std::string name;  // the compositor's own name: eDP-1, HDMI-A-1, HEADLESS-2
    Rect logical;      // place and size in the compositor's layout
    Size pixels;       // what it shows, in physical pixels: the current mode, turned by the transform
    int scale = 1;     // wl_output's whole-number scale
    int transform = 0; // wl_output.transform of the output
    friend bool operator==(const CompositorOutput &, const CompositorOutput &) = default;
};

// A Wayland connection of the program's own to the compositor, for its outputs; it works the same while the
// program's windows go through XWayland. Every wait on the compositor is bounded.
class CompositorOutputs {
public:
    struct Global {
        std::uint32_t name;
        std::string interface;
        std::uint32_t version;
    };

    // The compositor of WAYLAND_DISPLAY, or of `display`; nullptr when none answers.
    static std::unique_ptr<CompositorOutputs> connect(const char *display = nullptr);
    ~CompositorOutputs();
    CompositorOutputs(const CompositorOutputs &) = delete;
    CompositorOutputs &operator=(const CompositorOutputs &) = delete;

    // The outputs as they are now (after a round trip), in the order the compositor announced them.
    // Raises AppError when the compositor does not answer.
    std::vector<CompositorOutput> outputs();

    wl_display *display() const { return m_display; }
    wl_registry *registry() const { return m_registry; }
    const std::vector<Global> &globals() const { return m_globals; }
    // The output's object on this connection, nullptr when the compositor has no output of that name.
    wl_output *handle(const std::string &name) const;

    // Dispatches the compositor's events until `done` holds. Raises AppError when the connection breaks or
    // `timeout` passes first.
    void dispatchUntil(const std::function<bool()> &done, std::chrono::milliseconds timeout);
    // All requests made so far answered, and their events dispatched.
    void roundTrip();

    struct Output;

private:
    explicit CompositorOutputs(wl_display *display);
    void bindOutput(std::uint32_t name, std::uint32_t version);
    void describeLogically(Output &output);
    static void onGlobal(void *data, wl_registry *registry, std::uint32_t name, const char *interface,
                         std::uint32_t version);
    static void onGlobalRemove(void *data, wl_registry *registry, std::uint32_t name);

    wl_display *m_display = nullptr;
    wl_registry *m_registry = nullptr;
    zxdg_output_manager_v1 *m_xdgOutputs = nullptr;
    std::vector<Global> m_globals;
    std::vector<std::unique_ptr<Output>> m_outputs;
};

} // namespace pravelo
