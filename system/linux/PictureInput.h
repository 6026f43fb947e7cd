#pragma once

#include "imaging/PictureSignature.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace pravelo {

// A picture's bytes as the C decoders read them, a stream: a file read while it is decoded (never whole in
// memory), or bytes in memory read the same way.
class PictureInput {
public:
    // AppError with the system's reason when the file cannot be opened or is no regular file.
    explicit PictureInput(const std::filesystem::path &file);
    // The bytes must outlive it.
    PictureInput(const std::uint8_t *data, std::size_t size);
    ~PictureInput();
    PictureInput(const PictureInput &) = delete;
    PictureInput &operator=(const PictureInput &) = delete;

    // At the first byte; null when there are no bytes.
    std::FILE *stream() const { return m_stream; }
    // Up to `size` first bytes, the stream left at its start.
    std::vector<std::uint8_t> head(std::size_t size);
    PictureKind kind();
    // Why a library stopped: the system's read error, bytes that ran out, or the library's `message` on a
    // `format` picture. A text for AppError.
    std::string failure(const char *format, const char *message, bool ranOut) const;

private:
    std::FILE *m_stream = nullptr;
};

} // namespace pravelo
