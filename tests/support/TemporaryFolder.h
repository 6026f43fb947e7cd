#pragma once

#include <filesystem>
#include <random>
#include <string>
#include <system_error>

namespace pravelo::testing {

// A folder of its own under the system's temporary folder, removed with everything in it at the end.
class TemporaryFolder {
public:
    TemporaryFolder() {
        std::error_code error;
        const std::filesystem::path base = std::filesystem::temp_directory_path(error);
        if (error)
            return;
        std::random_device entropy;
        for (int attempt = 0; attempt < 100 && m_path.empty(); ++attempt) {
            const std::filesystem::path candidate = base / ("pravelo-test-" + std::to_string(entropy()));
            // False when the name was taken: only a folder made here is ours.
            if (std::filesystem::create_directory(candidate, error))
                m_path = candidate;
            else if (error)
                return;
        }
        // Private, as the system's own temporary folders are.
        if (!m_path.empty())
            std::filesystem::permissions(m_path, std::filesystem::perms::owner_all, error);
    }
    ~TemporaryFolder() {
        std::error_code ignored;
        if (!m_path.empty())
            std::filesystem::remove_all(m_path, ignored);
    }
    TemporaryFolder(const TemporaryFolder &) = delete;
    TemporaryFolder &operator=(const TemporaryFolder &) = delete;

    bool isValid() const { return !m_path.empty(); }
    const std::filesystem::path &path() const { return m_path; }
    std::filesystem::path filePath(const std::filesystem::path &name) const { return m_path / name; }

private:
    std::filesystem::path m_path;
};

} // namespace pravelo::testing
