/*
 * Copies one compositor output into an Image through wlr-screencopy and shared memory. offeredBy()
 * binds the two globals it needs on the connection of CompositorOutputs. copy() then asks for a
 * frame, waits until its buffer is described, has the compositor fill a matching one and passes
 * the bytes to pictureOfOutput(). The listener only records events in a Frame on copy()'s stack,
 * which the waits test. The shared buffer outlives a copy and serves the next one of the same
 * shape.
 */
#include "qt/platform/wayland/WlrScreencopy.h"

#include "base/AppError.h"
#include "ports/ScreenSource.h"
#include "qt/platform/wayland/ScreencopyPicture.h"

#include "wlr-screencopy-unstable-v1-client-protocol.h"
#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>

namespace pravelo {

namespace {

// The frame comes with the compositor's next repaint, which it schedules at once.
constexpr std::chrono::milliseconds kFrameTime{5000};

[[noreturn]] void fail(const std::string &detail) {
    throw AppError(screenCopyFailure(detail));
}

struct Frame {
    bool offered = false;   // a wl_shm buffer was described
    bool described = false; // every kind of buffer was described
    bool ready = false;
    bool failed = false;
    std::uint32_t format = 0, width = 0, height = 0, stride = 0, flags = 0;
};

// Entries stand in the protocol's event order: buffer, flags, ready, failed, damage, linux_dmabuf,
// buffer_done. Events of no use here still need an empty function, as libwayland aborts on a null
// one.
const zwlr_screencopy_frame_v1_listener kFrameListener = {
    [](void *data, zwlr_screencopy_frame_v1 *frame, std::uint32_t format, std::uint32_t width,
       std::uint32_t height, std::uint32_t stride) {
        auto *f = static_cast<Frame *>(data);
        f->offered = true;
        f->format = format;
        f->width = width;
        f->height = height;
        f->stride = stride;
        // Before version 3 nothing follows the one buffer there is.
        if (zwlr_screencopy_frame_v1_get_version(frame) < ZWLR_SCREENCOPY_FRAME_V1_BUFFER_DONE_SINCE_VERSION)
            f->described = true;
    },
    [](void *data, zwlr_screencopy_frame_v1 *, std::uint32_t flags) {
        // Comes after the copy request and before ready, so copy() may read it only once ready is
        // set.
        static_cast<Frame *>(data)->flags = flags;
    },
    [](void *data, zwlr_screencopy_frame_v1 *, std::uint32_t, std::uint32_t, std::uint32_t) {
        static_cast<Frame *>(data)->ready = true;
    },
    [](void *data, zwlr_screencopy_frame_v1 *) { static_cast<Frame *>(data)->failed = true; },
    [](void *, zwlr_screencopy_frame_v1 *, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) {},
    [](void *, zwlr_screencopy_frame_v1 *, std::uint32_t, std::uint32_t, std::uint32_t) {},
    [](void *data, zwlr_screencopy_frame_v1 *) { static_cast<Frame *>(data)->described = true; },
};

// Destroys the frame however the copy ends.
struct FrameOwner {
    zwlr_screencopy_frame_v1 *frame;
    ~FrameOwner() { zwlr_screencopy_frame_v1_destroy(frame); }
};

} // namespace

// A buffer in memory shared with the compositor.
struct WlrScreencopy::Buffer {
    std::uint32_t format = 0;
    int width = 0, height = 0;
    std::uint32_t stride = 0;
    std::size_t size = 0;
    // This and the next two start at values meaning "not obtained", so the destructor can release
    // a Buffer that bufferFor() abandoned halfway.
    int fd = -1;
    void *data = MAP_FAILED;
    wl_buffer *buffer = nullptr;

    ~Buffer() {
        if (buffer)
            wl_buffer_destroy(buffer);
        if (data != MAP_FAILED)
            ::munmap(data, size);
        if (fd >= 0)
            ::close(fd);
    }
};

std::unique_ptr<WlrScreencopy> WlrScreencopy::offeredBy(std::shared_ptr<CompositorOutputs> outputs) {
    if (!outputs)
        return nullptr;
    const CompositorOutputs::Global *manager = nullptr;
    const CompositorOutputs::Global *shm = nullptr;
    for (const CompositorOutputs::Global &global : outputs->globals()) {
        if (global.interface == zwlr_screencopy_manager_v1_interface.name)
            manager = &global;
        else if (global.interface == wl_shm_interface.name)
            shm = &global;
    }
    if (!manager || !shm)
        return nullptr;
    // Binds at most version 3, the newest the listener covers. A compositor offering 2 is bound at
    // 2, and then the buffer event itself ends the description.
    auto *boundManager = static_cast<zwlr_screencopy_manager_v1 *>(
        wl_registry_bind(outputs->registry(), manager->name, &zwlr_screencopy_manager_v1_interface,
                         std::min(manager->version, 3u)));
    auto *boundShm =
        static_cast<wl_shm *>(wl_registry_bind(outputs->registry(), shm->name, &wl_shm_interface, 1));
    return std::unique_ptr<WlrScreencopy>(new WlrScreencopy(std::move(outputs), boundManager, boundShm));
}

WlrScreencopy::WlrScreencopy(std::shared_ptr<CompositorOutputs> outputs, zwlr_screencopy_manager_v1 *manager,
                             wl_shm *shm)
    : m_outputs(std::move(outputs)), m_manager(manager), m_shm(shm) {}

WlrScreencopy::~WlrScreencopy() {
    // The wl_buffer goes while the connection is still held: m_outputs is released only after this
    // body. The flush sends the destroy requests, which are otherwise just queued.
    m_buffer.reset();
    zwlr_screencopy_manager_v1_destroy(m_manager);
    wl_shm_destroy(m_shm);
    wl_display_flush(m_outputs->display());
}

std::string WlrScreencopy::name() const {
    return "wlr-screencopy";
}

WlrScreencopy::Buffer &WlrScreencopy::bufferFor(std::uint32_t format, int width, int height,
                                                std::uint32_t stride) {
    if (m_buffer && m_buffer->format == format && m_buffer->width == width && m_buffer->height == height &&
        m_buffer->stride == stride)
        return *m_buffer;
    // Dropped before the new one is made, so two full frames are never held together. If a step
    // below throws, m_buffer stays empty and the next call starts afresh.
    m_buffer.reset();
    auto buffer = std::make_unique<Buffer>();
    buffer->format = format;
    buffer->width = width;
    buffer->height = height;
    buffer->stride = stride;
    // Rows count with their padding: a stride of 7680 and 1080 rows take 8294400 bytes.
    buffer->size = std::size_t(stride) * std::size_t(height);
    const auto failed = [](const char *step) {
        fail("共有メモリーを用意できません: " + std::string(step) + ": " + std::strerror(errno));
    };
    buffer->fd = ::memfd_create("pravelo-screencopy", MFD_CLOEXEC);
    if (buffer->fd < 0)
        failed("memfd_create");
    // A new memfd is empty, and touching mapped pages beyond its end would raise SIGBUS.
    if (::ftruncate(buffer->fd, off_t(buffer->size)) != 0)
        failed("ftruncate");
    buffer->data = ::mmap(nullptr, buffer->size, PROT_READ | PROT_WRITE, MAP_SHARED, buffer->fd, 0);
    if (buffer->data == MAP_FAILED)
        failed("mmap");
    wl_shm_pool *pool = wl_shm_create_pool(m_shm, buffer->fd, std::int32_t(buffer->size));
    buffer->buffer = wl_shm_pool_create_buffer(pool, 0, width, height, std::int32_t(stride), format);
    // The pool is needed only to create the buffer, which keeps the memory alive on the
    // compositor's side.
    wl_shm_pool_destroy(pool);
    m_buffer = std::move(buffer);
    return *m_buffer;
}

void WlrScreencopy::copy(const std::vector<CompositorOutput> &layout, std::size_t index, Image &into) {
    const CompositorOutput &output = layout.at(index);
    // Looked up by name at each copy, so an output that has gone is reported here.
    wl_output *handle = m_outputs->handle(output.name);
    if (!handle)
        fail("画面 " + output.name + " がありません");

    Frame frame;
    // Declared after `frame` and so destroyed before it: the listener holds a pointer to `frame`.
    // The 0 leaves the pointer out of the picture.
    FrameOwner owner{zwlr_screencopy_manager_v1_capture_output(m_manager, 0, handle)};
    zwlr_screencopy_frame_v1_add_listener(owner.frame, &kFrameListener, &frame);
    // A refusal ends the wait too, instead of running into the time limit.
    m_outputs->dispatchUntil([&] { return frame.described || frame.failed; }, kFrameTime);
    if (frame.failed)
        fail("コンポジタが画面 " + output.name + " のコピーを断りました");
    const std::optional<PixelLayout> pixels = shmPixelLayout(frame.format);
    // The description may end without a wl_shm buffer. Pixels take 4 bytes, so a width of 1920
    // needs a stride of at least 7680; a longer one is padding.
    if (!frame.offered || !pixels || frame.width == 0 || frame.height == 0 || frame.stride < frame.width * 4)
        fail("コンポジタの画素の形式 " + std::to_string(frame.format) + " を読めません");

    Buffer &buffer = bufferFor(frame.format, int(frame.width), int(frame.height), frame.stride);
    // The protocol demands a buffer of exactly the described format, size and stride.
    zwlr_screencopy_frame_v1_copy(owner.frame, buffer.buffer);
    try {
        m_outputs->dispatchUntil([&] { return frame.ready || frame.failed; }, kFrameTime);
    } catch (...) {
        // The compositor may still write into it.
        m_buffer.reset();
        // `buffer` refers to the object just destroyed, so nothing below may run.
        throw;
    }
    if (frame.failed)
        fail("コンポジタが画面 " + output.name + " のコピーを断りました");
    // `into` is first touched here; a copy that failed earlier leaves it as it was.
    pictureOfOutput(static_cast<const std::uint8_t *>(buffer.data), buffer.stride, buffer.width,
                    buffer.height, *pixels, frame.flags & ZWLR_SCREENCOPY_FRAME_V1_FLAGS_Y_INVERT,
                    output.transform, into);
}

} // namespace pravelo
