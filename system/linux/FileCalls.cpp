/*
 * Wraps the POSIX calls needed to write a file and give it its final name. Errors travel as errno
 * values with 0 for success, and a handle is a plain descriptor. The steps suit a temporary file
 * that is created, written at offsets, given the target's mode, flushed, closed and renamed, after
 * which the folder is flushed. Questions that have no counterpart here get a fixed answer.
 */
#include "base/FileCalls.h"

#include "base/Text.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace pravelo::filecalls {

// An existing name fails with EEXIST, the error nameTaken looks for. The handle is -1 after a
// failure.
Error createNew(const std::filesystem::path &path, bool, Handle &handle) {
    // 0666 lets the umask decide, as for any newly created file.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    handle = fd;
    return fd >= 0 ? 0 : Error(errno);
}

// Without O_TRUNC the old content stays until it is overwritten, so shorter new content also needs
// truncate.
Error openExisting(const std::filesystem::path &path, Handle &handle) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    handle = fd;
    return fd >= 0 ? 0 : Error(errno);
}

bool nameTaken(Error error) {
    return error == EEXIST;
}

bool heldByAnother(Error) {
    return false;
}

// A folder may refuse new files while the target itself is still writable. Other errors, such as
// ENOSPC, give false, and so does a missing target.
bool mayOverwriteInPlace(Error temporaryError, const std::filesystem::path &target) {
    std::error_code ignored;
    return (temporaryError == EACCES || temporaryError == EPERM) && std::filesystem::exists(target, ignored);
}

// pwrite may take less than it was given: if 60 of 100 bytes at offset 1000 are written, the next
// round writes 40 at 1060.
Error writeAt(Handle handle, const std::uint8_t *data, std::size_t size, std::uint64_t offset) {
    while (size > 0) {
        const ssize_t written = ::pwrite(int(handle), data, size, off_t(offset));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return Error(errno);
        }
        data += written;
        offset += std::uint64_t(written);
        size -= static_cast<std::size_t>(written);
    }
    return 0;
}

// Only starts the disk writes early and does not wait for them, so its result is dropped; flush is
// what reports whether the data arrived.
void startWriteBack([[maybe_unused]] Handle handle, [[maybe_unused]] std::uint64_t offset,
                    [[maybe_unused]] std::size_t size) {
#ifdef __linux__
    (void)::sync_file_range(int(handle), off_t(offset), off_t(size), SYNC_FILE_RANGE_WRITE);
#endif
}

Error truncate(Handle handle, std::uint64_t size) {
    return ::ftruncate(int(handle), off_t(size)) == 0 ? 0 : Error(errno);
}

// The mask 07777 keeps the permission, setuid, setgid and sticky bits and drops the file type. If
// the target can't be examined, the new file keeps its own mode and this counts as success.
Error takeOverAttributes(Handle handle, const std::filesystem::path &target) {
    struct stat old;
    if (::stat(target.c_str(), &old) == 0 && ::fchmod(int(handle), old.st_mode & 07777) != 0)
        return Error(errno);
    return 0;
}

Error unhide(Handle) {
    return 0;
}

Error flush(Handle handle) {
    return ::fsync(int(handle)) == 0 ? 0 : Error(errno);
}

Error close(Handle handle) {
    return ::close(int(handle)) == 0 ? 0 : Error(errno);
}

void remove(const std::filesystem::path &path) {
    ::unlink(path.c_str());
}

Error refusalToReplace(const std::filesystem::path &) {
    return 0;
}

Error replace(const std::filesystem::path &from, const std::filesystem::path &to) {
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : Error(errno);
}

// A file system that cannot rename without replacing gets a hard link instead (atomic on NFS too), and one
// without hard links an exclusive claim of the name that the rename then fills.
Error renameWithoutReplacing(const std::filesystem::path &from, const std::filesystem::path &to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    // These errors mean the flag or call is unsupported; others, EEXIST among them, are final.
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
        return Error(errno);
    // link also fails with EEXIST on a taken name, so nothing is replaced on this path either.
    if (::link(from.c_str(), to.c_str()) == 0) {
        ::unlink(from.c_str());
        return 0;
    }
    if (errno != EPERM && errno != ENOSYS && errno != EOPNOTSUPP)
        return Error(errno);
    const int claim = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (claim < 0)
        return Error(errno);
    ::close(claim);
    if (::rename(from.c_str(), to.c_str()) != 0) {
        // Saved before unlink can change errno; the empty claim is removed so that a failed rename
        // does not leave it behind.
        const int error = errno;
        ::unlink(to.c_str());
        return Error(error);
    }
    return 0;
}

// A new or renamed entry is stored in the folder, so flushing the file alone may not preserve its
// name. A folder that may not be opened for reading counts as success.
Error flushFolder(const std::filesystem::path &folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errno == EACCES ? 0 : Error(errno);
    const int result = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    // Some file systems do not flush folders and say so.
    return result == EINVAL || result == EROFS ? 0 : Error(result);
}

// A link stays a link: the file it points to is the one replaced.
std::filesystem::path replacedTarget(const std::filesystem::path &path) {
    std::error_code error;
    if (!std::filesystem::is_symlink(path, error))
        return path;
    // Follows one link only. A relative target counts from the link's folder: /a/b/link holding
    // ../c gives /a/b/../c.
    const std::filesystem::path target = std::filesystem::read_symlink(path, error);
    if (error)
        return path;
    // An absolute target replaces the folder.
    return std::filesystem::absolute(path, error).lexically_normal().parent_path() / target;
}

// Kept valid UTF-8 whatever bytes the system's text holds.
std::string reasonText(Error error) {
    return utf8FromUtf16(utf16FromUtf8(std::strerror(int(error))));
}

} // namespace pravelo::filecalls
