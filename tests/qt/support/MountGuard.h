#pragma once

#include <QString>

namespace pravelo::testing {

// A mount made for one test and undone when the guard goes. Root ignores permission bits, but not a
// read-only mount or a full file system.
class MountGuard {
public:
    // The folder (or file) mounted over itself, read-only.
    static MountGuard readOnly(const QString &path);
    // An empty tmpfs of `kilobytes` on the folder.
    static MountGuard smallDisk(const QString &folder, int kilobytes);

    MountGuard(MountGuard &&other) noexcept;
    MountGuard &operator=(MountGuard &&) = delete;
    ~MountGuard();

    bool isMounted() const { return !m_path.isEmpty(); }
    // Why the mount failed, when it did.
    const QString &failure() const { return m_failure; }
    void unmount();

private:
    MountGuard(QString path, QString failure) : m_path(std::move(path)), m_failure(std::move(failure)) {}

    QString m_path;
    QString m_failure;
};

} // namespace pravelo::testing
