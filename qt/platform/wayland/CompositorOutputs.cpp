/*
 * Keeps a private Wayland connection and a list of the compositor's outputs that follows its
 * registry. Requests only queue up; the listeners fill in the Output objects while events are
 * dispatched, which happens in dispatchUntil. A round trip sends a sync request and dispatches
 * until its answer comes, so whatever was asked before has been answered too. The listeners hold
 * raw pointers to the Output objects and to the connection object, so these must stay at one
 * address while their proxies live.
 */
#include "qt/platform/wayland/CompositorOutputs.h"

#include "base/AppError.h"
#include "ports/ScreenSource.h"

#include "xdg-output-unstable-v1-client-protocol.h"
#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <poll.h>

namespace pravelo {

namespace {

// Bounds one round trip, not a whole call: connect makes two and outputs up to two, so either can
// take about ten seconds before it gives up.
constexpr std::chrono::milliseconds kAnswerTime{5000};

bool turnsSideways(int transform) {
    return transform % 2 == 1; // 90, 270 and their flipped forms
}

[[noreturn]] void connectionLost(wl_display *display) {
    // The display may have no error recorded, and strerror(0) would then report success; EPIPE
    // gives a fitting text.
    const int error = wl_display_get_error(display);
    throw AppError(screenCopyFailure("コンポジタとの接続が切れました: " +
                                     std::string(std::strerror(error ? error : EPIPE))));
}

} // namespace

// Owns the proxies of one output and collects what their events say. Its address is the listeners'
// data pointer, so it lives behind a unique_ptr and is not copied or moved.
struct CompositorOutputs::Output {
    // The registry's number for this output, by which onGlobalRemove finds it.
    std::uint32_t global = 0;
    wl_output *output = nullptr;
    zxdg_output_v1 *xdgOutput = nullptr;
    std::string wlName, xdgName;
    Point position;
    Size mode;
    int scale = 1;
    int transform = 0;
    bool described = false; // a first wl_output.done has come
    bool hasLogical = false;
    Rect logical;

    ~Output() {
        // The xdg object was made from the wl_output and goes first.
        if (xdgOutput)
            zxdg_output_v1_destroy(xdgOutput);
        if (output) {
            // The release request tells the compositor that the object is done with, but it exists
            // only from version 3 on. Older objects can only be dropped on this side.
            if (wl_output_get_version(output) >= WL_OUTPUT_RELEASE_SINCE_VERSION)
                wl_output_release(output);
            else
                wl_output_destroy(output);
        }
    }

    // A 3840 x 2160 mode with transform 1 and scale 2 gives 2160 x 3840 pixels and, without
    // xdg-output, a logical size of 1080 x 1920.
    CompositorOutput describe() const {
        CompositorOutput out;
        // handle compares against this same choice of name, so names from outputs can be passed
        // back to it.
        out.name = !xdgName.empty() ? xdgName : wlName;
        out.pixels = turnsSideways(transform) ? Size{mode.height, mode.width} : mode;
        out.scale = std::max(1, scale);
        out.transform = transform;
        // Without xdg-output the logical size follows from the whole-number scale.
        out.logical = hasLogical ? logical
                                 : Rect{position.x, position.y, out.pixels.width / out.scale,
                                        out.pixels.height / out.scale};
        return out;
    }
};

namespace {

// The entries are matched by position: geometry, mode, done, scale, name, description. An unused
// event still needs its function, since libwayland aborts on a null one.
const wl_output_listener kOutputListener = {
    [](void *data, wl_output *, std::int32_t x, std::int32_t y, std::int32_t, std::int32_t, std::int32_t,
       const char *, const char *, std::int32_t transform) {
        auto *output = static_cast<CompositorOutputs::Output *>(data);
        output->position = {x, y};
        output->transform = transform;
    },
    [](void *data, wl_output *, std::uint32_t flags, std::int32_t width, std::int32_t height, std::int32_t) {
        // A compositor may also announce modes that are not in use; those must not overwrite the
        // size.
        if (flags & WL_OUTPUT_MODE_CURRENT)
            static_cast<CompositorOutputs::Output *>(data)->mode = {width, height};
    },
    [](void *data, wl_output *) { static_cast<CompositorOutputs::Output *>(data)->described = true; },
    [](void *data, wl_output *, std::int32_t factor) {
        static_cast<CompositorOutputs::Output *>(data)->scale = factor;
    },
    [](void *data, wl_output *, const char *name) {
        static_cast<CompositorOutputs::Output *>(data)->wlName = name ? name : "";
    },
    [](void *, wl_output *, const char *) {},
};

// By position again: logical position, logical size, done, name, description.
const zxdg_output_v1_listener kXdgOutputListener = {
    [](void *data, zxdg_output_v1 *, std::int32_t x, std::int32_t y) {
        auto *output = static_cast<CompositorOutputs::Output *>(data);
        output->logical.x = x;
        output->logical.y = y;
        output->hasLogical = true;
    },
    [](void *data, zxdg_output_v1 *, std::int32_t width, std::int32_t height) {
        auto *output = static_cast<CompositorOutputs::Output *>(data);
        output->logical.width = width;
        output->logical.height = height;
        output->hasLogical = true;
    },
    [](void *, zxdg_output_v1 *) {},
    [](void *data, zxdg_output_v1 *, const char *name) {
        static_cast<CompositorOutputs::Output *>(data)->xdgName = name ? name : "";
    },
    [](void *, zxdg_output_v1 *, const char *) {},
};

} // namespace

std::unique_ptr<CompositorOutputs> CompositorOutputs::connect(const char *display) {
    wl_display *connection = wl_display_connect(display);
    if (!connection)
        return nullptr;
    // The constructor is private, so make_unique cannot reach it. From here on the unique_ptr
    // closes the connection on each way out.
    std::unique_ptr<CompositorOutputs> outputs(new CompositorOutputs(connection));
    try {
        // Once for the globals, once more for what the outputs bound meanwhile say about themselves.
        outputs->roundTrip();
        outputs->roundTrip();
    } catch (const AppError &) {
        return nullptr;
    }
    return outputs;
}

CompositorOutputs::CompositorOutputs(wl_display *display) : m_display(display) {
    // libwayland keeps the pointer to the listener rather than a copy, so the table has to outlive
    // this constructor.
    static const wl_registry_listener listener = {&CompositorOutputs::onGlobal,
                                                  &CompositorOutputs::onGlobalRemove};
    m_registry = wl_display_get_registry(m_display);
    wl_registry_add_listener(m_registry, &listener, this);
}

CompositorOutputs::~CompositorOutputs() {
    // Proxies belong to the connection, so outputs, manager and registry go before the disconnect.
    m_outputs.clear();
    if (m_xdgOutputs)
        zxdg_output_manager_v1_destroy(m_xdgOutputs);
    if (m_registry)
        wl_registry_destroy(m_registry);
    wl_display_disconnect(m_display);
}

void CompositorOutputs::onGlobal(void *data, wl_registry *registry, std::uint32_t name, const char *interface,
                                 std::uint32_t version) {
    auto *self = static_cast<CompositorOutputs *>(data);
    // Globals of all kinds are kept, not just those bound here, so that users of globals() can
    // look up others and bind them through registry().
    self->m_globals.push_back(Global{name, interface, version});
    const std::string kind = interface;
    if (kind == wl_output_interface.name) {
        self->bindOutput(name, version);
    } else if (kind == zxdg_output_manager_v1_interface.name && !self->m_xdgOutputs) {
        // Version 2 adds the output's name.
        self->m_xdgOutputs = static_cast<zxdg_output_manager_v1 *>(
            wl_registry_bind(registry, name, &zxdg_output_manager_v1_interface, std::min(version, 3u)));
        // The manager may be announced after some outputs. Those are caught up here, while later
        // ones get their xdg object in bindOutput.
        for (const auto &output : self->m_outputs)
            self->describeLogically(*output);
    }
}

void CompositorOutputs::onGlobalRemove(void *data, wl_registry *, std::uint32_t name) {
    auto *self = static_cast<CompositorOutputs *>(data);
    std::erase_if(self->m_globals, [&](const Global &global) { return global.name == name; });
    // This destroys the wl_output as well, so a pointer obtained from handle is dead once the
    // removal has been dispatched.
    std::erase_if(self->m_outputs,
                  [&](const std::unique_ptr<Output> &output) { return output->global == name; });
}

void CompositorOutputs::bindOutput(std::uint32_t name, std::uint32_t version) {
    auto output = std::make_unique<Output>();
    output->global = name;
    // Version 4 names the output; xdg-output does as well, for compositors that stop at 3.
    output->output = static_cast<wl_output *>(
        wl_registry_bind(m_registry, name, &wl_output_interface, std::min(version, 4u)));
    // The listener is set before any event can be dispatched, so the first description is not
    // lost. Moving the unique_ptr into the list below leaves the Output at the same address.
    wl_output_add_listener(output->output, &kOutputListener, output.get());
    describeLogically(*output);
    m_outputs.push_back(std::move(output));
}

void CompositorOutputs::describeLogically(Output &output) {
    // Called both when an output is bound and when the manager appears; the test makes the order
    // irrelevant and prevents a second xdg object.
    if (!m_xdgOutputs || output.xdgOutput)
        return;
    output.xdgOutput = zxdg_output_manager_v1_get_xdg_output(m_xdgOutputs, output.output);
    zxdg_output_v1_add_listener(output.xdgOutput, &kXdgOutputListener, &output);
}

std::vector<CompositorOutput> CompositorOutputs::outputs() {
    roundTrip();
    // An output announced just now describes itself in answer to the bind made during that round trip.
    if (std::any_of(m_outputs.begin(), m_outputs.end(),
                    [](const auto &output) { return !output->described; }))
        roundTrip();
    std::vector<CompositorOutput> list;
    // Outputs still without a done event or a current mode are left out, so the list can be
    // shorter than m_outputs.
    for (const auto &output : m_outputs)
        if (output->described && !output->mode.isEmpty())
            list.push_back(output->describe());
    return list;
}

// Asks the compositor nothing: it searches what the events dispatched so far have said. The
// pointer stays owned by the Output.
wl_output *CompositorOutputs::handle(const std::string &name) const {
    for (const auto &output : m_outputs)
        if (output->described && output->describe().name == name)
            return output->output;
    return nullptr;
}

void CompositorOutputs::roundTrip() {
    bool answered = false;
    static const wl_callback_listener listener = {
        [](void *data, wl_callback *callback, std::uint32_t) {
            *static_cast<bool *>(data) = true;
            wl_callback_destroy(callback);
        },
    };
    // The compositor handles requests in order, so the answer to this one comes after the events
    // for those before it.
    wl_callback *callback = wl_display_sync(m_display);
    wl_callback_add_listener(callback, &listener, &answered);
    try {
        dispatchUntil([&] { return answered; }, kAnswerTime);
    } catch (...) {
        // The listener writes to a local variable, so an unanswered callback must not outlive this
        // call. An answered one has already been destroyed by the listener.
        if (!answered)
            wl_callback_destroy(callback);
        throw;
    }
}

// Each pass dispatches what is queued, tests the condition, sends waiting requests, then sleeps
// until the socket has data or the time is up. The condition is tested before the deadline, so an
// answer that is already queued counts even when time has run out.
void CompositorOutputs::dispatchUntil(const std::function<bool()> &done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (wl_display_dispatch_pending(m_display) < 0)
            connectionLost(m_display);
        if (done())
            return;
        // Preparing to read fails while events are still queued, so they are dispatched first.
        // Once it succeeds, each path must either read or cancel, or other readers of this display
        // would block.
        while (wl_display_prepare_read(m_display) != 0)
            if (wl_display_dispatch_pending(m_display) < 0)
                connectionLost(m_display);
        // EAGAIN only means the socket is full; what is left stays buffered for the flush of the
        // next pass.
        if (wl_display_flush(m_display) < 0 && errno != EAGAIN) {
            wl_display_cancel_read(m_display);
            connectionLost(m_display);
        }
        // Rounded up, so that 0.4 ms left still waits 1 ms instead of counting as expired.
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            wl_display_cancel_read(m_display);
            // Whole seconds, rounded up: 1500 ms is reported as 2.
            throw AppError(screenCopyFailure(
                "コンポジタが " + std::to_string((timeout.count() + 999) / 1000) + " 秒以内に応答しません"));
        }
        pollfd descriptor{wl_display_get_fd(m_display), POLLIN, 0};
        const int ready = ::poll(&descriptor, 1, int(left.count()));
        // Neither a timeout nor a signal ends the wait here; the next pass tests the condition
        // once more and then the deadline.
        if (ready <= 0) {
            wl_display_cancel_read(m_display);
            if (ready < 0 && errno != EINTR)
                connectionLost(m_display);
            continue;
        }
        // Completes the prepared read and only queues the events; the dispatch at the top of the
        // loop runs their listeners.
        if (wl_display_read_events(m_display) < 0)
            connectionLost(m_display);
    }
}

} // namespace pravelo
