/*
 * Lays a mount over a path for the length of a test. Each factory mounts first and then returns
 * either a guard with the path or one with only an error text. The non-empty path is what tells
 * the destructor and unmount() that there is something to take off.
 */
#include "qt/support/MountGuard.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <sys/mount.h>

namespace pravelo::testing {

namespace {
QString lastError(const char *step) {
    return QStringLiteral("%1: %2").arg(QString::fromLatin1(step),
                                        QString::fromLocal8Bit(std::strerror(errno)));
}
} // namespace

MountGuard MountGuard::readOnly(const QString &path) {
    const QByteArray where = QFile::encodeName(path);
    if (::mount(where.constData(), where.constData(), nullptr, MS_BIND, nullptr) != 0)
        return MountGuard({}, lastError("bind mount"));
    // A bind mount takes the read-only flag only through a remount.
    if (::mount(nullptr, where.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
        // Taken before umount2(), which may overwrite errno. The plain bind is already in place
        // here and the returned guard has no path, so nothing later would remove it.
        const QString failure = lastError("read-only remount");
        ::umount2(where.constData(), MNT_DETACH);
        return MountGuard({}, failure);
    }
    return MountGuard(path, {});
}

MountGuard MountGuard::smallDisk(const QString &folder, int kilobytes) {
    const QByteArray where = QFile::encodeName(folder);
    const QByteArray options = "size=" + QByteArray::number(kilobytes) + "k";
    if (::mount("tmpfs", where.constData(), "tmpfs", 0, options.constData()) != 0)
        return MountGuard({}, lastError("tmpfs mount"));
    return MountGuard(folder, {});
}

// Emptying the source's path leaves just one of the two guards to unmount.
MountGuard::MountGuard(MountGuard &&other) noexcept
    : m_path(std::exchange(other.m_path, {})), m_failure(std::move(other.m_failure)) {}

MountGuard::~MountGuard() {
    unmount();
}

void MountGuard::unmount() {
    if (m_path.isEmpty())
        return;
    ::umount2(QFile::encodeName(m_path).constData(), MNT_DETACH);
    m_path.clear();
}

} // namespace pravelo::testing
