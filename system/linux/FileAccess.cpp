/*
 * Answers questions about files and folders by trying the operation itself: creating a probe file,
 * opening for writing, reading to the end or looking the name up. The functions keep no state
 * between calls, and a reason string is filled from errno only when the answer is a failure.
 */
#include "base/FileAccess.h"

#include "base/Text.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace pravelo {

namespace {

std::string reasonText(int error) {
    return utf8FromUtf16(utf16FromUtf8(std::strerror(error)));
}

} // namespace

bool canCreateFilesIn(const std::filesystem::path &folder) {
    std::random_device entropy;
    for (int attempt = 0; attempt < 10; ++attempt) {
        char name[32];
        std::snprintf(name, sizeof name, ".pravelo-probe.%08x", unsigned(entropy()));
        const std::filesystem::path path = folder / name;
        // O_EXCL refuses a name that exists, so the probe can't open, and then unlink, a file that
        // was already there.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::close(fd);
            ::unlink(path.c_str());
            return true;
        }
        // Only a taken name is worth another random suffix; an error such as EACCES would just
        // repeat.
        if (errno != EEXIST)
            return false;
    }
    return false;
}

bool canWriteFile(const std::filesystem::path &file) {
    std::error_code ignored;
    // Folders, missing files and FIFOs stop here; opening a FIFO for writing could block until a
    // reader comes.
    if (!std::filesystem::is_regular_file(file, ignored))
        return false;
    // Opening for writing changes nothing as long as nothing is written.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

std::optional<std::string> readWholeFile(const std::filesystem::path &file, std::string &reason) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        reason = reasonText(errno);
        return std::nullopt;
    }
    std::string bytes;
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0)
            break;
        // An interrupted read has delivered nothing, so repeating it loses no bytes.
        if (n < 0) {
            if (errno == EINTR)
                continue;
            reason = reasonText(errno);
            ::close(fd);
            return std::nullopt;
        }
        bytes.append(buffer, std::size_t(n));
    }
    ::close(fd);
    return bytes;
}

FilePresence filePresence(const std::filesystem::path &file, std::string &reason) {
    struct stat status;
    // lstat looks at a symbolic link itself, so a dangling one still counts as present.
    if (::lstat(file.c_str(), &status) == 0)
        return status.st_nlink > 1 ? FilePresence::Linked : FilePresence::Present;
    // Saved first, because the stat below may overwrite errno.
    const int error = errno;
    // Absent only when its folder answers: an unmounted share's folder is gone as well.
    if (error == ENOENT && ::stat(file.parent_path().c_str(), &status) == 0 && S_ISDIR(status.st_mode))
        return FilePresence::Absent;
    reason = reasonText(error);
    return FilePresence::Unknown;
}

} // namespace pravelo
