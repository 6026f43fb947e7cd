#include "system/linux/JpegDecoder.h"

#include "base/AppError.h"
#include "imaging/DecodeLimits.h"

#include <csetjmp>
#include <cstdio>
#include <vector>

#include <jerror.h>
#include <jpeglib.h>

namespace pravelo {

namespace {

// A progressive file may carry any number of scans, each decoded over the whole picture: a few kilobytes
// could keep a core busy for minutes.
constexpr int kMaxScans = 500;
// Progressive and multi-scan files keep every coefficient; the size limits bound them, this says so to
// libjpeg as well.
constexpr long kMaxLibraryMemory = 1024L * 1024 * 1024;

// libjpeg's default handler calls exit(); ours jumps back to the function that called into libjpeg, which
// reports failure, and the C++ exception is raised once no libjpeg frame is left on the stack.
struct Decompress {
    jpeg_decompress_struct cinfo{};
    jpeg_error_mgr errors{};
    jpeg_progress_mgr progress{};
    std::jmp_buf jump{};
    char message[JMSG_LENGTH_MAX]{};
    bool ranOut = false;

    Decompress() { cinfo.err = jpeg_std_error(&errors); }
    ~Decompress() { jpeg_destroy_decompress(&cinfo); }
    Decompress(const Decompress &) = delete;
    Decompress &operator=(const Decompress &) = delete;
};

Decompress *owner(j_common_ptr cinfo) {
    return static_cast<Decompress *>(cinfo->client_data);
}

void errorExit(j_common_ptr cinfo) {
    (*cinfo->err->format_message)(cinfo, owner(cinfo)->message);
    std::longjmp(owner(cinfo)->jump, 1);
}

// A file that ends early would be decoded with the rest grey and a warning; it is refused instead, at once.
// Other warnings (stray bytes between segments, which some cameras write) leave the picture readable.
void emitMessage(j_common_ptr cinfo, int level) {
    if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF) {
        owner(cinfo)->ranOut = true;
        std::longjmp(owner(cinfo)->jump, 1);
    }
}

void limitScans(j_common_ptr cinfo) {
    const auto *decompress = reinterpret_cast<j_decompress_ptr>(cinfo);
    if (decompress->input_scan_number > kMaxScans) {
        std::snprintf(owner(cinfo)->message, sizeof owner(cinfo)->message, "more than %d scans", kMaxScans);
        std::longjmp(owner(cinfo)->jump, 1);
    }
}

// Functions between setjmp and the return hold no object with a destructor: longjmp may leave them at any
// libjpeg call.
bool readHeader(Decompress *d, std::FILE *stream) {
    if (setjmp(d->jump))
        return false;
    // Kept by jpeg_create_decompress, which may fail already.
    d->cinfo.client_data = d;
    d->errors.error_exit = errorExit;
    d->errors.emit_message = emitMessage;
    jpeg_create_decompress(&d->cinfo);
    d->progress.progress_monitor = limitScans;
    d->cinfo.progress = &d->progress;
    d->cinfo.mem->max_memory_to_use = kMaxLibraryMemory;
    jpeg_stdio_src(&d->cinfo, stream);
    jpeg_read_header(&d->cinfo, TRUE);
    return true;
}

bool isCmyk(const jpeg_decompress_struct &cinfo) {
    return cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
}

// Photoshop writes CMYK with every sample inverted and says so in its Adobe segment.
void cmykToBgr(const std::uint8_t *cmyk, std::uint8_t *bgr, int width, bool inverted) {
    for (int x = 0; x < width; ++x, cmyk += 4, bgr += 3) {
        const int k = inverted ? cmyk[3] : 255 - cmyk[3];
        for (int c = 0; c < 3; ++c) {
            const int light = inverted ? cmyk[c] : 255 - cmyk[c];
            bgr[2 - c] = std::uint8_t((light * k + 127) / 255);
        }
    }
}

bool readPixels(Decompress *d, Image *picture, std::uint8_t *cmykRow) {
    if (setjmp(d->jump))
        return false;
    jpeg_decompress_struct &cinfo = d->cinfo;
    jpeg_start_decompress(&cinfo);
    while (cinfo.output_scanline < cinfo.output_height) {
        std::uint8_t *row = picture->row(int(cinfo.output_scanline));
        JSAMPROW target = cmykRow ? cmykRow : row;
        jpeg_read_scanlines(&cinfo, &target, 1);
        if (cmykRow)
            cmykToBgr(cmykRow, row, picture->width(), cinfo.saw_Adobe_marker);
    }
    // Reads up to the end marker: a file cut after the last row is still refused.
    jpeg_finish_decompress(&cinfo);
    return true;
}

void startReading(Decompress &d, PictureInput &input) {
    if (!readHeader(&d, input.stream()))
        throw AppError(input.failure("JPEG", d.message, d.ranOut));
}

} // namespace

Size probeJpeg(PictureInput &input) {
    Decompress d;
    startReading(d, input);
    if (const auto refusal = decodeRefusal(d.cinfo.image_width, d.cinfo.image_height))
        throw AppError(*refusal);
    return {int(d.cinfo.image_width), int(d.cinfo.image_height)};
}

Image decodeJpeg(PictureInput &input) {
    Decompress d;
    startReading(d, input);
    if (const auto refusal = decodeRefusal(d.cinfo.image_width, d.cinfo.image_height))
        throw AppError(*refusal);
    const bool cmyk = isCmyk(d.cinfo);
    d.cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGR;
    Image picture(int(d.cinfo.image_width), int(d.cinfo.image_height));
    std::vector<std::uint8_t> cmykRow(cmyk ? std::size_t(picture.width()) * 4 : 0);
    if (!readPixels(&d, &picture, cmyk ? cmykRow.data() : nullptr))
        throw AppError(input.failure("JPEG", d.message, d.ranOut));
    return picture;
}

} // namespace pravelo
