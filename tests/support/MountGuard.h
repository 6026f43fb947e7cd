#pragma once

// Linux only: mounts made for one test.
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/mount.h>
#include <utility>

namespace pravelo::testing {

// A mount made for one test and undone when the guard goes. Root ignores permission bits, but not a
// read-only mount or a full file system.
class MountGuard {
public:
    // The folder (or file) mounted over itself, read-only.
    static MountGuard readOnly(const std::filesystem::path &path) {
        if (::mount(path.c_str(), path.c_str(), nullptr, MS_BIND, nullptr) != 0)
            return MountGuard({}, lastError("bind mount"));
        // A bind mount takes the read-only flag only through a remount.
        if (::mount(nullptr, path.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
            const std::string failure = lastError("read-only remount");
            ::umount2(path.c_str(), MNT_DETACH);
            return MountGuard({}, failure);
        }
        return MountGuard(path, {});
    }
    // An empty tmpfs of `kilobytes` on the folder.
    static MountGuard smallDisk(const std::filesystem::path &folder, int kilobytes) {
        const std::string options = "size=" + std::to_string(kilobytes) + "k";
        if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) != 0)
            return MountGuard({}, lastError("tmpfs mount"));
        return MountGuard(folder, {});
    }

    MountGuard(MountGuard &&other) noexcept
        : m_path(std::exchange(other.m_path, {})), m_failure(std::move(other.m_failure)) {}
    MountGuard &operator=(MountGuard &&) = delete;
    ~MountGuard() { unmount(); }

    bool isMounted() const { return !m_path.empty(); }
    // Why the mount failed, when it did.
    const std::string &failure() const { return m_failure; }
    void unmount() {
        if (m_path.empty())
            return;
        ::umount2(m_path.c_str(), MNT_DETACH);
        m_path.clear();
    }

private:
    MountGuard(std::filesystem::path path, std::string failure)
        : m_path(std::move(path)), m_failure(std::move(failure)) {}
    static std::string lastError(const char *step) { return std::string(step) + ": " + std::strerror(errno); }

    std::filesystem::path m_path;
    std::string m_failure;
};

} // namespace pravelo::testing
