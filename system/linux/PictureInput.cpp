/*
 * Gives the C decoders one stdio stream over a file or over bytes in memory, and words their
 * failures. The constructors open the stream and the destructor closes it; head() and kind() peek
 * and then rewind, so a decoder run afterwards reads from the first byte. A null stream stands for
 * no bytes at all, which head(), failure() and the destructor allow for.
 */
#include "system/linux/PictureInput.h"

#include "base/AppError.h"
#include "base/Text.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pravelo {

namespace {

// Valid UTF-8 whatever bytes the C library or a codec put in it.
std::string cleanText(const char *text) {
    return utf8FromUtf16(utf16FromUtf8(text));
}

std::string systemReason(int error) {
    return cleanText(std::strerror(error));
}

} // namespace

PictureInput::PictureInput(const std::filesystem::path &file) {
    // Not blocking: a FIFO named like a picture would wait for a writer for ever.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        throw AppError(unreadablePicture("ファイルを開けません (" + systemReason(errno) + ")。"));
    struct stat status {};
    // Asked of the open descriptor, not the path, so the file checked is the one read.
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        throw AppError(unreadablePicture("普通のファイルではありません。"));
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    m_stream = ::fdopen(fd, "rb");
    if (!m_stream) {
        // Kept before close(), which may overwrite errno.
        const int error = errno;
        ::close(fd);
        throw AppError(unreadablePicture("ファイルを開けません (" + systemReason(error) + ")。"));
    }
}

PictureInput::PictureInput(const std::uint8_t *data, std::size_t size) {
    // Some C libraries refuse a zero size in fmemopen; the stream stays null instead.
    if (size == 0)
        return;
    m_stream = ::fmemopen(const_cast<std::uint8_t *>(data), size, "rb");
    if (!m_stream)
        throw AppError(unreadablePicture("メモリが足りません。"));
}

PictureInput::~PictureInput() {
    if (m_stream)
        std::fclose(m_stream);
}

std::vector<std::uint8_t> PictureInput::head(std::size_t size) {
    std::vector<std::uint8_t> bytes(size);
    if (!m_stream)
        return {};
    bytes.resize(std::fread(bytes.data(), 1, size, m_stream));
    if (std::ferror(m_stream))
        throw AppError(failure("", "", false));
    // Also clears the end-of-file mark a short file leaves, so a later feof() tells of the
    // decoder's own reading.
    std::rewind(m_stream);
    return bytes;
}

PictureKind PictureInput::kind() {
    const std::vector<std::uint8_t> bytes = head(kHeadBytes);
    return pictureKind(bytes.data(), bytes.size());
}

std::string PictureInput::failure(const char *format, const char *message, bool ranOut) const {
    const int error = errno; // the read's, when the stream says there was one
    // Tested before `ranOut`: a failed read can look like missing bytes to a decoder.
    if (m_stream && std::ferror(m_stream))
        return unreadablePicture("ファイルを読めません (" + systemReason(error ? error : EIO) + ")。");
    if (ranOut)
        return notAPictureText(PictureKind::Truncated);
    return unreadablePicture(std::string(format) + " のデータが壊れています (" + cleanText(message) + ")。");
}

} // namespace pravelo
