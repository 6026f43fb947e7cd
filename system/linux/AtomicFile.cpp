#include "base/AtomicFile.h"

#include "base/AppError.h"
#include "base/Text.h"

#include <algorithm>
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

// The full path as the user knows it: absolute, without "." and "..", no separator at the end.
std::filesystem::path fullPath(const std::filesystem::path &path) {
    std::error_code ignored;
    std::filesystem::path full = std::filesystem::absolute(path, ignored).lexically_normal();
    if (!full.has_filename() && full.has_relative_path())
        full = full.parent_path();
    return full;
}

// The system's reason in the user's language, kept valid UTF-8 whatever bytes it holds.
std::string reasonText(int error) {
    return utf8FromUtf16(utf16FromUtf8(std::strerror(error)));
}

[[noreturn]] void fail(WriteFailureText describe, const std::filesystem::path &path, int error) {
    throw AppError(describe(nativeUtf8(fullPath(path)), reasonText(error)));
}

// Owns the temporary file until it has been renamed; removes it on every other way out.
class TemporaryFile {
public:
    explicit TemporaryFile(const std::filesystem::path &target) {
        std::random_device entropy;
        for (int attempt = 0; attempt < 100; ++attempt) {
            char suffix[16];
            std::snprintf(suffix, sizeof suffix, ".%08x.tmp", unsigned(entropy()));
            const std::string name = "." + target.filename().native() + suffix;
            m_path = target.parent_path() / name;
            // 0666 lets the umask decide, as for any newly created file.
            m_fd = ::open(m_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            m_error = errno;
            m_created = m_fd >= 0;
            if (m_fd >= 0 || m_error != EEXIST)
                break;
        }
    }
    ~TemporaryFile() {
        if (m_fd >= 0)
            ::close(m_fd);
        // Only a file this object made: after a failed open the name may be someone else's.
        if (m_created && !m_renamed)
            ::unlink(m_path.c_str());
    }
    TemporaryFile(const TemporaryFile &) = delete;
    TemporaryFile &operator=(const TemporaryFile &) = delete;

    bool isOpen() const { return m_fd >= 0; }
    int openError() const { return m_error; }
    int fd() const { return m_fd; }
    bool close() {
        const int fd = m_fd;
        m_fd = -1;
        return ::close(fd) == 0;
    }
    bool renameTo(const std::filesystem::path &target) {
        m_renamed = ::rename(m_path.c_str(), target.c_str()) == 0;
        return m_renamed;
    }

private:
    std::filesystem::path m_path;
    int m_fd = -1;
    int m_error = 0;
    bool m_created = false;
    bool m_renamed = false;
};

// 0 when the folder is on disk or cannot be flushed at all; otherwise the system's error.
int flushFolder(const std::filesystem::path &folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errno == EACCES ? 0 : errno;
    const int result = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    // Some file systems do not flush folders and say so.
    return result == EINVAL || result == EROFS ? 0 : result;
}

// Where a write through a temporary file stopped.
struct Failure {
    int error = 0;
    bool atTemporaryFile = false; // the folder refused the temporary file
};

bool writeAllAt(int fd, const char *data, std::size_t size, off_t offset = 0) {
    while (size > 0) {
        const ssize_t written = ::pwrite(fd, data, size, offset);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        offset += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

// Bytes aheadStart .. aheadEnd - 1 are in the file already.
Failure writeThroughTemporary(TemporaryFile &file, const std::filesystem::path &target,
                              const std::uint8_t *data, std::size_t size, std::size_t aheadStart = 0,
                              std::size_t aheadEnd = 0) {
    if (!file.isOpen())
        return {file.openError(), true};
    const auto *bytes = reinterpret_cast<const char *>(data);
    if (aheadEnd > size && ::ftruncate(file.fd(), off_t(size)) != 0)
        return {errno};
    aheadStart = std::min(aheadStart, size);
    aheadEnd = std::clamp(aheadEnd, aheadStart, size);
    if (!writeAllAt(file.fd(), bytes, aheadStart) ||
        !writeAllAt(file.fd(), bytes + aheadEnd, size - aheadEnd, off_t(aheadEnd)))
        return {errno};
    struct stat old;
    if (::stat(target.c_str(), &old) == 0 && ::fchmod(file.fd(), old.st_mode & 07777) != 0)
        return {errno};
    // A full disk or a failing device may only show here.
    if (::fsync(file.fd()) != 0)
        return {errno};
    if (!file.close())
        return {errno};
    if (!file.renameTo(target))
        return {errno};
    // The new name is not on disk until the folder entry is.
    return {flushFolder(fullPath(target).parent_path())};
}

// The file's own bytes replaced, for a folder that takes no new names; 0 or the system's error.
int overwriteInPlace(const std::filesystem::path &target, std::string_view data, std::string_view previous) {
    const int fd = ::open(target.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    int error = 0;
    if (!writeAllAt(fd, data.data(), data.size()) || ::ftruncate(fd, off_t(data.size())) != 0 ||
        ::fsync(fd) != 0) {
        error = errno;
        // Best effort: what the user had comes back if the disk lets it.
        if (writeAllAt(fd, previous.data(), previous.size()))
            (void)(::ftruncate(fd, off_t(previous.size())) == 0 && ::fsync(fd) == 0);
    }
    ::close(fd);
    return error;
}

// A link stays a link: the file it points to is the one replaced.
std::filesystem::path resolvedTarget(const std::filesystem::path &path) {
    std::error_code error;
    if (!std::filesystem::is_symlink(path, error))
        return path;
    const std::filesystem::path target = std::filesystem::read_symlink(path, error);
    if (error)
        return path;
    return fullPath(path).parent_path() / target; // an absolute target replaces the folder
}

} // namespace

class AtomicFile::TemporaryFile : public pravelo::TemporaryFile {
    using pravelo::TemporaryFile::TemporaryFile;
};

AtomicFile::AtomicFile(std::filesystem::path path)
    : m_path(std::move(path)), m_target(resolvedTarget(m_path)),
      m_file(std::make_unique<TemporaryFile>(m_target)) {}

AtomicFile::~AtomicFile() = default;

void AtomicFile::writeAhead(std::size_t offset, const std::uint8_t *data, std::size_t size) {
    if (!m_file->isOpen() || m_aheadError != 0 || size == 0)
        return;
    if (m_aheadEnd == 0)
        m_aheadStart = m_aheadEnd = offset;
    if (offset != m_aheadEnd)
        return;
    if (!writeAllAt(m_file->fd(), reinterpret_cast<const char *>(data), size, off_t(offset))) {
        m_aheadError = static_cast<unsigned long>(errno);
        return;
    }
#ifdef __linux__
    // Only a start: commit() still flushes everything and reports any failure.
    (void)::sync_file_range(m_file->fd(), off_t(offset), off_t(size), SYNC_FILE_RANGE_WRITE);
#endif
    m_aheadEnd = offset + size;
}

void AtomicFile::commit(const std::uint8_t *data, std::size_t size, WriteFailureText describe) {
    if (m_aheadError != 0)
        fail(describe, m_path, static_cast<int>(m_aheadError));
    // Opened ahead and failed: try again now, so that the reason given is today's.
    if (!m_file->isOpen()) {
        m_file = std::make_unique<TemporaryFile>(m_target);
        m_aheadStart = m_aheadEnd = 0;
    }
    if (const Failure failure =
            writeThroughTemporary(*m_file, m_target, data, size, m_aheadStart, m_aheadEnd);
        failure.error != 0)
        fail(describe, m_path, failure.error);
}

void replaceFileContents(const std::filesystem::path &path, std::string_view data, std::string_view previous,
                         WriteFailureText describe) {
    const std::filesystem::path target = resolvedTarget(path);
    TemporaryFile file(target);
    const Failure failure =
        writeThroughTemporary(file, target, reinterpret_cast<const std::uint8_t *>(data.data()), data.size());
    if (failure.error == 0)
        return;
    const bool folderRefused = failure.atTemporaryFile && (failure.error == EACCES || failure.error == EPERM);
    std::error_code ignored;
    if (!folderRefused || !std::filesystem::exists(target, ignored))
        fail(describe, path, failure.error);
    if (const int error = overwriteInPlace(target, data, previous); error != 0)
        fail(describe, path, error);
}

namespace {

// 0, EEXIST when the name is taken, or the system's error. A file system that cannot rename without replacing
// gets a hard link instead (atomic on NFS too), and one without hard links an exclusive claim of the name
// that the rename then fills.
int renameWithoutReplacing(const std::filesystem::path &from, const std::filesystem::path &to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
        return errno;
    if (::link(from.c_str(), to.c_str()) == 0) {
        ::unlink(from.c_str());
        return 0;
    }
    if (errno != EPERM && errno != ENOSYS && errno != EOPNOTSUPP)
        return errno;
    const int claim = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (claim < 0)
        return errno;
    ::close(claim);
    if (::rename(from.c_str(), to.c_str()) != 0) {
        const int error = errno;
        ::unlink(to.c_str());
        return error;
    }
    return 0;
}

} // namespace

NewFile::NewFile(const std::filesystem::path &folder, WriteFailureText describe)
    : m_folder(folder), m_describe(describe) {
    std::random_device entropy;
    for (int attempt = 0; attempt < 100; ++attempt) {
        char name[48];
        std::snprintf(name, sizeof name, ".pravelo-%08x%08x.tmp", unsigned(entropy()), unsigned(entropy()));
        m_temporary = folder / name;
        const int fd = ::open(m_temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            m_handle = fd;
            return;
        }
        if (errno != EEXIST)
            break;
    }
    const int error = errno;
    m_temporary.clear();
    fail(m_describe, folder, error);
}

NewFile::~NewFile() {
    if (m_handle >= 0)
        ::close(int(m_handle));
    if (!m_published && !m_left && !m_temporary.empty())
        ::unlink(m_temporary.c_str());
}

void NewFile::write(const std::uint8_t *data, std::size_t size) {
    const int fd = int(m_handle);
    m_handle = -1;
    int error = 0;
    if (fd < 0)
        error = EBADF;
    else if (!writeAllAt(fd, reinterpret_cast<const char *>(data), size) || ::fsync(fd) != 0)
        error = errno;
    if (fd >= 0 && ::close(fd) != 0 && error == 0)
        error = errno;
    if (error != 0)
        fail(m_describe, m_temporary, error);
}

std::filesystem::path NewFile::publish(const std::function<std::string(int number)> &nameFor) {
    for (int number = 1;; ++number) {
        const std::filesystem::path target = m_folder / pathFromUtf8(nameFor(number));
        const int error = renameWithoutReplacing(m_temporary, target);
        if (error == EEXIST)
            continue;
        if (error != 0)
            fail(m_describe, target, error);
        m_published = true;
        if (const int flushError = flushFolder(fullPath(m_folder)); flushError != 0)
            fail(m_describe, target, flushError);
        return target;
    }
}

} // namespace pravelo
