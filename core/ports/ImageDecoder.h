#pragma once

#include "imaging/Geometry.h"
#include "imaging/Image.h"

#include <filesystem>
#include <memory>

namespace pravelo {

// The system's PNG and JPEG decoders, for files handed in by others: any bytes at all. A file is read as
// what its first bytes say (pictureKind), whatever its name. Every failure is an AppError, never a crash: a
// size decodeRefusal refuses with its text, any other with "画像として読めません。" and the reason. One
// decoder decodes one file at a time (it may keep a thread of its own for it): one decoder for each thread.
class ImageDecoder {
public:
    virtual ~ImageDecoder() = default;

    // The size the file's header claims, read without decoding its pixels; decodeRefusal's text when it
    // refuses that size.
    virtual Size probe(const std::filesystem::path &file) = 0;
    // The picture: palette, grey, 16-bit and interlaced pictures as 24-bit ones, transparency flattened onto
    // white. The header's size goes through decodeRefusal before any pixel is allocated.
    virtual Image decode(const std::filesystem::path &file) = 0;
};

// The decoder of the system built for; the front end makes one and hands its two calls to the collection.
std::unique_ptr<ImageDecoder> makeSystemImageDecoder();

} // namespace pravelo
