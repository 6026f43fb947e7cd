#include "platform/AtomicFile.h"

#include "platform/AppError.h"
#include "platform/Text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pravelo {

namespace {

[[noreturn]] void fail(WriteFailureText describe, const QString &path, int error) {
    throw AppError(describe(QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath()),
                            QString::fromLocal8Bit(std::strerror(error))));
}

// Owns the temporary file until it has been renamed; removes it on every other way out.
class TemporaryFile {
public:
    explicit TemporaryFile(const QString &targetPath) {
        const QFileInfo target(targetPath);
        for (int attempt = 0; attempt < 100; ++attempt) {
            const QString name = QStringLiteral(".%1.%2.tmp")
                                     .arg(target.fileName())
                                     .arg(QRandomGenerator::system()->generate(), 8, 16, QLatin1Char('0'));
            m_path = QFile::encodeName(target.dir().filePath(name));
            // 0666 lets the umask decide, as for any newly created file.
            m_fd = ::open(m_path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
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
            ::unlink(m_path.constData());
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
    bool renameTo(const QByteArray &target) {
        m_renamed = ::rename(m_path.constData(), target.constData()) == 0;
        return m_renamed;
    }

private:
    QByteArray m_path;
    int m_fd = -1;
    int m_error = 0;
    bool m_created = false;
    bool m_renamed = false;
};

// 0 when the folder is on disk or cannot be flushed at all; otherwise the system's error.
int flushFolder(const QByteArray &folder) {
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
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
Failure writeThroughTemporary(TemporaryFile &file, const QString &target, const std::uint8_t *data,
                              std::size_t size, std::size_t aheadStart = 0, std::size_t aheadEnd = 0) {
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
    if (::stat(QFile::encodeName(target).constData(), &old) == 0 &&
        ::fchmod(file.fd(), old.st_mode & 07777) != 0)
        return {errno};
    // A full disk or a failing device may only show here.
    if (::fsync(file.fd()) != 0)
        return {errno};
    if (!file.close())
        return {errno};
    if (!file.renameTo(QFile::encodeName(target)))
        return {errno};
    // The new name is not on disk until the folder entry is.
    return {flushFolder(QFile::encodeName(QFileInfo(target).absolutePath()))};
}

// The file's own bytes replaced, for a folder that takes no new names; 0 or the system's error.
int overwriteInPlace(const QString &target, const QByteArray &data, const QByteArray &previous) {
    const int fd = ::open(QFile::encodeName(target).constData(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    int error = 0;
    if (!writeAllAt(fd, data.constData(), std::size_t(data.size())) || ::ftruncate(fd, data.size()) != 0 ||
        ::fsync(fd) != 0) {
        error = errno;
        // Best effort: what the user had comes back if the disk lets it.
        if (writeAllAt(fd, previous.constData(), std::size_t(previous.size())))
            (void)(::ftruncate(fd, previous.size()) == 0 && ::fsync(fd) == 0);
    }
    ::close(fd);
    return error;
}

// A link stays a link: the file it points to is the one replaced.
QString resolvedTarget(const QString &path) {
    const QFileInfo info(path);
    return info.isSymLink() ? info.symLinkTarget() : path;
}

} // namespace

QString fileCreationFailure(const QString &fullPath, const QString &reason) {
    return QStringLiteral("ファイル %1 を作成できません。%2").arg(fullPath, reason);
}

void writeFileAtomically(const QString &path, const std::uint8_t *data, std::size_t size,
                         WriteFailureText describe) {
    AtomicFile(path).commit(data, size, describe);
}

class AtomicFile::TemporaryFile : public pravelo::TemporaryFile {
    using pravelo::TemporaryFile::TemporaryFile;
};

AtomicFile::AtomicFile(const QString &path)
    : m_path(path), m_target(resolvedTarget(path)), m_file(std::make_unique<TemporaryFile>(m_target)) {}

AtomicFile::~AtomicFile() = default;

void AtomicFile::writeAhead(std::size_t offset, const std::uint8_t *data, std::size_t size) {
    if (!m_file->isOpen() || m_aheadError != 0 || size == 0)
        return;
    if (m_aheadEnd == 0)
        m_aheadStart = m_aheadEnd = offset;
    if (offset != m_aheadEnd)
        return;
    if (!writeAllAt(m_file->fd(), reinterpret_cast<const char *>(data), size, off_t(offset))) {
        m_aheadError = errno;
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
        fail(describe, m_path, m_aheadError);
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

void replaceFileContents(const QString &path, const QByteArray &data, const QByteArray &previous,
                         WriteFailureText describe) {
    const QString target = resolvedTarget(path);
    TemporaryFile file(target);
    const Failure failure = writeThroughTemporary(
        file, target, reinterpret_cast<const std::uint8_t *>(data.constData()), std::size_t(data.size()));
    if (failure.error == 0)
        return;
    const bool folderRefused = failure.atTemporaryFile && (failure.error == EACCES || failure.error == EPERM);
    if (!folderRefused || !QFileInfo::exists(target))
        fail(describe, path, failure.error);
    if (const int error = overwriteInPlace(target, data, previous); error != 0)
        fail(describe, path, error);
}

namespace {
// TRANSITION: carries the UTF-8 describer through the QString one.
thread_local WriteFailureUtf8 t_describeUtf8 = nullptr;
QString describeInUtf8(const QString &fullPath, const QString &reason) {
    return QString::fromStdString(t_describeUtf8(fullPath.toStdString(), reason.toStdString()));
}
} // namespace

void replaceFileContents(const std::filesystem::path &path, const std::string &data,
                         const std::string &previous, WriteFailureUtf8 describe) {
    t_describeUtf8 = describe;
    replaceFileContents(QString::fromStdString(utf8FromPath(path)), QByteArray::fromStdString(data),
                        QByteArray::fromStdString(previous), describeInUtf8);
}

void syncFolder(const QString &folder) {
    if (const int error = flushFolder(QFile::encodeName(folder)); error != 0)
        fail(fileCreationFailure, folder, error);
}

} // namespace pravelo
