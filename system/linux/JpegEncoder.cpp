#include "system/linux/JpegEncoder.h"

#include "base/AppError.h"
#include "base/Text.h"
#include "base/WorkerThread.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <functional>
#include <jpeglib.h>
#include <new>
#include <string>
#include <thread>

namespace pravelo {

namespace {

// Below this many pixels a second thread costs more than it saves.
constexpr std::ptrdiff_t kSplitPixels = 512 * 512;

// libjpeg's default error handler calls exit(); ours jumps back to compress(), which reports failure, and
// the C++ exception is raised only once no libjpeg frame is left on the stack.
struct ErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

void errorExit(j_common_ptr cinfo) {
    auto *err = reinterpret_cast<ErrorManager *>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    std::longjmp(err->jump, 1);
}

void failOutOfMemory(j_common_ptr cinfo) {
    auto *err = reinterpret_cast<ErrorManager *>(cinfo->err);
    std::snprintf(err->message, sizeof err->message, "%s", "out of memory for the compressed data");
    std::longjmp(err->jump, 1);
}

// The library's message, kept valid UTF-8 whatever bytes it holds.
std::string localeText(const char *message) {
    return utf8FromUtf16(utf16FromUtf8(message));
}

// Warnings do not stop the encoder; there is nobody to show them to.
void ignoreMessage(j_common_ptr) {}

// Bytes handed to an early sink come in runs of about this size.
constexpr std::size_t kEarlyChunk = 64 * 1024;
// Held back from the sink: the end of the data, where EOI may be replaced when parts are joined.
constexpr std::size_t kHeldBack = 2;

std::size_t segmentEnd(const std::uint8_t *file, std::size_t size, std::uint8_t marker, std::size_t &start);

struct VectorDestination {
    jpeg_destination_mgr pub;
    std::vector<std::uint8_t> *out;
    const ByteSink *early; // may be null
    std::size_t sent;      // end of what the sink has had; 0 before the first run
    std::size_t windowEnd; // end of the room libjpeg was given last
};

// With a sink, libjpeg sees the buffer a chunk at a time, so that it comes back here between chunks.
void openWindow(VectorDestination *dest, std::size_t used) {
    const std::size_t room = dest->out->size() - used;
    dest->pub.next_output_byte = dest->out->data() + used;
    dest->pub.free_in_buffer = dest->early ? std::min(room, kEarlyChunk) : room;
    dest->windowEnd = used + dest->pub.free_in_buffer;
}

bool resizeBuffer(VectorDestination *dest, std::size_t used, std::size_t size) noexcept {
    try {
        dest->out->resize(size);
    } catch (const std::bad_alloc &) {
        return false;
    }
    openWindow(dest, used);
    return true;
}

// Hands the sink what is done: from the end of the headers (the frame header's height changes when parts
// are joined) up to all but the last bytes.
void sendEarly(VectorDestination *dest, std::size_t used) {
    if (!dest->early || used <= kHeldBack)
        return;
    const std::uint8_t *data = dest->out->data();
    if (dest->sent == 0) {
        std::size_t sofStart = 0;
        const std::size_t sofEnd = segmentEnd(data, used, 0xC0, sofStart);
        if (sofEnd == std::string::npos)
            return;
        dest->sent = (sofEnd + 4095) / 4096 * 4096;
    }
    const std::size_t end = used - kHeldBack;
    if (end > dest->sent) {
        (*dest->early)(dest->sent, data + dest->sent, end - dest->sent);
        dest->sent = end;
    }
}

void initDestination(j_compress_ptr cinfo) {
    auto *dest = reinterpret_cast<VectorDestination *>(cinfo->dest);
    dest->out->clear();
    dest->sent = 0;
    const std::size_t initial = std::max<std::size_t>(dest->out->capacity(), 128 * 1024);
    if (!resizeBuffer(dest, 0, initial))
        failOutOfMemory(reinterpret_cast<j_common_ptr>(cinfo));
}

// Called when the room libjpeg was given is full; its own pointers may not say so yet.
boolean emptyOutputBuffer(j_compress_ptr cinfo) {
    auto *dest = reinterpret_cast<VectorDestination *>(cinfo->dest);
    const std::size_t used = dest->windowEnd;
    sendEarly(dest, used);
    if (used < dest->out->size())
        openWindow(dest, used);
    else if (!resizeBuffer(dest, used, used * 2))
        failOutOfMemory(reinterpret_cast<j_common_ptr>(cinfo));
    return TRUE;
}

void termDestination(j_compress_ptr cinfo) {
    auto *dest = reinterpret_cast<VectorDestination *>(cinfo->dest);
    dest->out->resize(dest->windowEnd - dest->pub.free_in_buffer);
}

// Rows firstRow .. firstRow + rows of the picture, as a JPEG image of that height.
struct Part {
    int firstRow = 0;
    int rows = 0;
    unsigned restartInterval = 0; // in MCUs; 0: none
};

// Holds no object with a destructor: longjmp may leave it at any libjpeg call.
bool compress(jpeg_compress_struct *cinfo, ErrorManager *err, VectorDestination *dest, const Image &image,
              const JpegSettings &settings, const Part &part, const RowSource &source) {
    if (setjmp(err->jump))
        return false;
    jpeg_create_compress(cinfo);
    cinfo->dest = &dest->pub;
    cinfo->image_width = static_cast<JDIMENSION>(image.width());
    cinfo->image_height = static_cast<JDIMENSION>(part.rows);
    cinfo->input_components = 3;
    cinfo->in_color_space = JCS_EXT_BGR;
    jpeg_set_defaults(cinfo);
    jpeg_set_quality(cinfo, settings.quality, TRUE);
    const int lumaFactor = settings.subsampling == ChromaSubsampling::Yuv420 ? 2 : 1;
    cinfo->comp_info[0].h_samp_factor = lumaFactor;
    cinfo->comp_info[0].v_samp_factor = lumaFactor;
    for (int c = 1; c < 3; ++c) {
        cinfo->comp_info[c].h_samp_factor = 1;
        cinfo->comp_info[c].v_samp_factor = 1;
    }
    cinfo->restart_interval = part.restartInterval;
    jpeg_start_compress(cinfo, TRUE);
    constexpr JDIMENSION batch = 16;
    JSAMPROW rows[batch];
    while (cinfo->next_scanline < cinfo->image_height) {
        const JDIMENSION count = std::min(batch, cinfo->image_height - cinfo->next_scanline);
        if (source)
            source(part.firstRow + int(cinfo->next_scanline), int(count));
        for (JDIMENSION i = 0; i < count; ++i)
            rows[i] =
                const_cast<JSAMPROW>(image.row(part.firstRow + static_cast<int>(cinfo->next_scanline + i)));
        jpeg_write_scanlines(cinfo, rows, count);
    }
    jpeg_finish_compress(cinfo);
    return true;
}

// Encodes one part into out; raises AppError on failure.
void encodePart(const Image &image, std::vector<std::uint8_t> &out, const JpegSettings &settings,
                const Part &part, const RowSource &source, const ByteSink &early = {}) {
    jpeg_compress_struct cinfo{};
    ErrorManager err{};
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = errorExit;
    err.pub.output_message = ignoreMessage;
    VectorDestination dest{};
    dest.pub.init_destination = initDestination;
    dest.pub.empty_output_buffer = emptyOutputBuffer;
    dest.pub.term_destination = termDestination;
    dest.out = &out;
    dest.early = early ? &early : nullptr;

    const bool ok = compress(&cinfo, &err, &dest, image, settings, part, source);
    jpeg_destroy_compress(&cinfo);
    if (!ok) {
        out.clear();
        throw AppError("JPEG 形式に変換できません。" + localeText(err.message));
    }
}

// Offset of the first byte after the header segment `marker` (e.g. 0xC0 for SOF0, 0xDA for SOS) of a file
// written by libjpeg, where every segment before the scan data carries its length; npos when absent.
std::size_t segmentEnd(const std::uint8_t *file, std::size_t size, std::uint8_t marker, std::size_t &start) {
    std::size_t at = 2; // after SOI
    while (at + 4 <= size && file[at] == 0xFF) {
        const std::size_t length = std::size_t(file[at + 2]) << 8 | file[at + 3];
        if (file[at + 1] == marker) {
            if (at + 2 + length > size)
                return std::string::npos;
            start = at;
            return at + 2 + length;
        }
        at += 2 + length;
    }
    return std::string::npos;
}

std::size_t segmentEnd(const std::vector<std::uint8_t> &file, std::uint8_t marker, std::size_t &start) {
    return segmentEnd(file.data(), file.size(), marker, start);
}

// The top part carries the headers and a restart interval that ends exactly where it does; the bottom part,
// encoded at the same time on another core, is its own scan whose coefficients equal those of one encoder
// over the whole picture (blocks do not reach across the cut, and a restart resets the DC predictions). Its
// entropy data goes after RST0.
bool joinParts(std::vector<std::uint8_t> &top, const std::vector<std::uint8_t> &bottom, int height) {
    std::size_t sofStart = 0;
    std::size_t sosStart = 0;
    if (segmentEnd(top, 0xC0, sofStart) == std::string::npos)
        return false;
    const std::size_t dataStart = segmentEnd(bottom, 0xDA, sosStart);
    if (dataStart == std::string::npos || bottom.size() < dataStart + 2 || top.size() < 2)
        return false;
    top[sofStart + 5] = std::uint8_t(height >> 8);
    top[sofStart + 6] = std::uint8_t(height);
    top.resize(top.size() - 2); // EOI
    top.push_back(0xFF);
    top.push_back(0xD0);
    top.insert(top.end(), bottom.begin() + std::ptrdiff_t(dataStart), bottom.end()); // ends with EOI
    return true;
}

} // namespace

JpegEncoder::JpegEncoder() : m_worker(std::make_unique<WorkerThread>()) {}

JpegEncoder::~JpegEncoder() = default;

void JpegEncoder::prepare() {
    m_worker->ensureStarted();
}

void JpegEncoder::encode(const Image &image, std::vector<std::uint8_t> &out, const JpegSettings &settings,
                         const RowSource &source, const ByteSink &early) {
    if (image.isNull())
        throw AppError("空の画像は保存できません。");
    const int mcuSide = settings.subsampling == ChromaSubsampling::Yuv420 ? 16 : 8;
    const long long mcusPerRow = (image.width() + mcuSide - 1) / mcuSide;
    const int mcuRows = (image.height() + mcuSide - 1) / mcuSide;
    // The top part is the larger one, so the bottom never reaches a second restart; small pictures are not
    // worth a thread.
    const int topRows = (mcuRows + 1) / 2 * mcuSide;
    const long long interval = mcusPerRow * ((mcuRows + 1) / 2);
    // Asked once: each call reads /sys.
    static const unsigned cores = std::thread::hardware_concurrency();
    const bool split = settings.twoCores && cores > 1 &&
                       std::ptrdiff_t(image.width()) * image.height() >= kSplitPixels &&
                       topRows < image.height() && interval <= 65535;
    if (!split) {
        encodePart(image, out, settings, Part{0, image.height(), 0}, source, early);
        return;
    }
    std::exception_ptr bottomError;
    const bool started = m_worker->start([&] {
        try {
            encodePart(image, m_scratch, settings, Part{topRows, image.height() - topRows, 0}, source);
        } catch (...) {
            bottomError = std::current_exception();
        }
    });
    if (!started) {
        // No thread to be had: one encoder does it all.
        encodePart(image, out, settings, Part{0, image.height(), 0}, source, early);
        return;
    }
    try {
        encodePart(image, out, settings, Part{0, topRows, unsigned(interval)}, source, early);
    } catch (...) {
        m_worker->wait();
        throw;
    }
    m_worker->wait();
    if (bottomError)
        std::rethrow_exception(bottomError);
    if (!joinParts(out, m_scratch, image.height())) {
        out.clear();
        throw AppError("JPEG 形式に変換できません。");
    }
}

} // namespace pravelo
