#include "platform/AtomicFile.h"

#include "platform/AppError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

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

} // namespace

// Owns the temporary file until it has been renamed; removes it on every other way out.
class AtomicFile::TemporaryFile {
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

QString fileCreationFailure(const QString &fullPath, const QString &reason) {
    return QStringLiteral("ファイル %1 を作成できません。%2").arg(fullPath, reason);
}

// A link stays a link: the file it points to is the one replaced.
AtomicFile::AtomicFile(const QString &path)
    : m_path(path), m_target(QFileInfo(path).isSymLink() ? QFileInfo(path).symLinkTarget() : path),
      m_file(std::make_unique<TemporaryFile>(m_target)) {}

AtomicFile::~AtomicFile() = default;

void AtomicFile::commit(const std::uint8_t *data, std::size_t size, WriteFailureText describe) {
    // Opened ahead and failed: try again now, so that the reason given is today's.
    if (!m_file->isOpen())
        m_file = std::make_unique<TemporaryFile>(m_target);
    TemporaryFile &file = *m_file;
    if (!file.isOpen())
        fail(describe, m_path, file.openError());
    while (size > 0) {
        const ssize_t written = ::write(file.fd(), data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            fail(describe, m_path, errno);
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    struct stat old;
    if (::stat(QFile::encodeName(m_target).constData(), &old) == 0 &&
        ::fchmod(file.fd(), old.st_mode & 07777) != 0)
        fail(describe, m_path, errno);
    // A full disk or a failing device may only show here.
    if (::fsync(file.fd()) != 0)
        fail(describe, m_path, errno);
    if (!file.close())
        fail(describe, m_path, errno);
    if (!file.renameTo(QFile::encodeName(m_target)))
        fail(describe, m_path, errno);
}

void writeFileAtomically(const QString &path, const std::uint8_t *data, std::size_t size,
                         WriteFailureText describe) {
    AtomicFile(path).commit(data, size, describe);
}

} // namespace pravelo
