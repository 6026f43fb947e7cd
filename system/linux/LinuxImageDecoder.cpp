/*
 * Picks the decoder by the kind found in the picture's own bytes, not by the file's name, and
 * raises AppError for a kind that is neither PNG nor JPEG. Each entry point opens a PictureInput,
 * then passes it to probeInput for the size or decodeInput for the pixels. Finding the kind
 * rewinds the stream, so the decoder still starts at the first byte.
 */
#include "system/linux/LinuxImageDecoder.h"

#include "base/AppError.h"
#include "system/linux/JpegDecoder.h"
#include "system/linux/PictureInput.h"
#include "system/linux/PngDecoder.h"

namespace pravelo {

namespace {

Size probeInput(PictureInput &input) {
    switch (const PictureKind kind = input.kind()) {
    case PictureKind::Png:
        return probePng(input);
    case PictureKind::Jpeg:
        return probeJpeg(input);
    default:
        throw AppError(notAPictureText(kind));
    }
}

Image decodeInput(PictureInput &input, WorkerThread *helper) {
    switch (const PictureKind kind = input.kind()) {
    case PictureKind::Png:
        return decodePng(input, helper);
    case PictureKind::Jpeg:
        return decodeJpeg(input);
    default:
        throw AppError(notAPictureText(kind));
    }
}

} // namespace

Size LinuxImageDecoder::probe(const std::filesystem::path &file) {
    PictureInput input(file);
    return probeInput(input);
}

Image LinuxImageDecoder::decode(const std::filesystem::path &file) {
    PictureInput input(file);
    return decodeInput(input, &m_helper);
}

Size LinuxImageDecoder::probeBytes(const std::uint8_t *data, std::size_t size) {
    PictureInput input(data, size);
    return probeInput(input);
}

Image LinuxImageDecoder::decodeBytes(const std::uint8_t *data, std::size_t size) {
    PictureInput input(data, size);
    // A static method has no m_helper to lend, so a PNG's two halves are decoded in turn on the
    // calling thread.
    return decodeInput(input, nullptr);
}

std::unique_ptr<ImageDecoder> makeSystemImageDecoder() {
    return std::make_unique<LinuxImageDecoder>();
}

} // namespace pravelo
