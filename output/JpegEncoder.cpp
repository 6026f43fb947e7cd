/*
 * Compresses a picture to JPEG with libjpeg, straight into the caller's vector. encodeJpeg sets up
 * the error handler and the destination, and compress makes the library calls. Meanwhile libjpeg
 * calls back into the destination functions, which size the vector, double it when full and
 * finally trim it. Until that trim the vector's size is buffer space, not the length of the data.
 */
#include "output/JpegEncoder.h"

#include "platform/AppError.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <jpeglib.h>
#include <new>

namespace pravelo {

namespace {

// libjpeg's default error handler calls exit(); ours jumps back to compress(), which reports failure, and
// the C++ exception is raised only once no libjpeg frame is left on the stack.
struct ErrorManager {
    // Must stay the first member: libjpeg holds a pointer to pub, and the handlers cast it back to
    // the whole struct.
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

// Warnings do not stop the encoder; there is nobody to show them to.
void ignoreMessage(j_common_ptr) {}

struct VectorDestination {
    // First member for the same reason: cinfo->dest is cast back to VectorDestination.
    jpeg_destination_mgr pub;
    std::vector<std::uint8_t> *out;
};

// Catches bad_alloc here so that it does not pass through libjpeg's C frames. Resizing may move
// the storage, so the write position is set again from `used` each time.
bool resizeBuffer(VectorDestination *dest, std::size_t used, std::size_t size) noexcept {
    try {
        dest->out->resize(size);
    } catch (const std::bad_alloc &) {
        return false;
    }
    dest->pub.next_output_byte = dest->out->data() + used;
    dest->pub.free_in_buffer = size - used;
    return true;
}

void initDestination(j_compress_ptr cinfo) {
    auto *dest = reinterpret_cast<VectorDestination *>(cinfo->dest);
    dest->out->clear();
    // clear() keeps the capacity, so a reused vector starts with all the room it had before, and
    // with at least 131072 bytes.
    const std::size_t initial = std::max<std::size_t>(dest->out->capacity(), 128 * 1024);
    if (!resizeBuffer(dest, 0, initial))
        failOutOfMemory(reinterpret_cast<j_common_ptr>(cinfo));
}

// Called only when the whole buffer is full.
boolean emptyOutputBuffer(j_compress_ptr cinfo) {
    auto *dest = reinterpret_cast<VectorDestination *>(cinfo->dest);
    // The vector's size is the count of bytes written, as libjpeg does not keep free_in_buffer
    // reliable for this call. From 131072 bytes the buffer grows to 262144, with the second half
    // free.
    const std::size_t used = dest->out->size();
    if (!resizeBuffer(dest, used, used * 2))
        failOutOfMemory(reinterpret_cast<j_common_ptr>(cinfo));
    return TRUE;
}

void termDestination(j_compress_ptr cinfo) {
    auto *dest = reinterpret_cast<VectorDestination *>(cinfo->dest);
    // A 262144-byte buffer with 100000 bytes free ends as 162144 bytes of data.
    dest->out->resize(dest->out->size() - dest->pub.free_in_buffer);
}

// Holds no object with a destructor: longjmp may leave it at any libjpeg call.
bool compress(jpeg_compress_struct *cinfo, ErrorManager *err, VectorDestination *dest, const QImage &image,
              const JpegSettings &settings) {
    // Returns 0 when first called and 1 when a handler jumps back, so it must come before the
    // first libjpeg call.
    if (setjmp(err->jump))
        return false;
    jpeg_create_compress(cinfo);
    // Set only now because jpeg_create_compress clears the struct, apart from err and client_data.
    cinfo->dest = &dest->pub;
    cinfo->image_width = static_cast<JDIMENSION>(image.width());
    cinfo->image_height = static_cast<JDIMENSION>(image.height());
    cinfo->input_components = 3;
    cinfo->in_color_space = JCS_EXT_BGR;
    // Needs the input colour space set above, and fills in the sampling factors that are replaced
    // below.
    jpeg_set_defaults(cinfo);
    jpeg_set_quality(cinfo, settings.quality, TRUE);
    // Luma 2 against chroma 1 stores colour at half the width and height; 1 against 1 keeps it at
    // full size.
    const int lumaFactor = settings.subsampling == ChromaSubsampling::Yuv420 ? 2 : 1;
    cinfo->comp_info[0].h_samp_factor = lumaFactor;
    cinfo->comp_info[0].v_samp_factor = lumaFactor;
    for (int c = 1; c < 3; ++c) {
        cinfo->comp_info[c].h_samp_factor = 1;
        cinfo->comp_info[c].v_samp_factor = 1;
    }
    jpeg_start_compress(cinfo, TRUE);
    constexpr JDIMENSION batch = 16;
    JSAMPROW rows[batch];
    while (cinfo->next_scanline < cinfo->image_height) {
        // The last batch may be short: 50 rows go as 16, 16, 16 and 2.
        const JDIMENSION count = std::min(batch, cinfo->image_height - cinfo->next_scanline);
        for (JDIMENSION i = 0; i < count; ++i)
            rows[i] = const_cast<JSAMPROW>(image.constScanLine(static_cast<int>(cinfo->next_scanline + i)));
        jpeg_write_scanlines(cinfo, rows, count);
    }
    // Flushes the remaining data and calls termDestination, so the vector has its final length
    // only after this.
    jpeg_finish_compress(cinfo);
    return true;
}

} // namespace

void encodeJpeg(const QImage &picture, std::vector<std::uint8_t> &out, const JpegSettings &settings) {
    if (picture.isNull())
        throw AppError(QStringLiteral("空の画像は保存できません。"));
    const QImage converted =
        picture.format() == QImage::Format_BGR888 ? QImage() : picture.convertToFormat(QImage::Format_BGR888);
    const QImage &image = converted.isNull() ? picture : converted;

    jpeg_compress_struct cinfo{};
    ErrorManager err{};
    // Fills the whole handler table, so our own handlers must be put in after it.
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = errorExit;
    err.pub.output_message = ignoreMessage;
    VectorDestination dest{};
    dest.pub.init_destination = initDestination;
    dest.pub.empty_output_buffer = emptyOutputBuffer;
    dest.pub.term_destination = termDestination;
    dest.out = &out;

    const bool ok = compress(&cinfo, &err, &dest, image, settings);
    // Runs after success and failure alike, and before the throw, so libjpeg's memory is released
    // either way.
    jpeg_destroy_compress(&cinfo);
    if (!ok) {
        // Drops the partly written data so that the caller cannot take it for a picture.
        out.clear();
        throw AppError(
            QStringLiteral("JPEG 形式に変換できません。%1").arg(QString::fromLocal8Bit(err.message)));
    }
}

} // namespace pravelo
