#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace pravelo {

// What the self-check asks of a folder, with nothing of the user's changed; tests answer for full disks,
// read-only folders and shares that never answer.
class FileProbe {
public:
    virtual ~FileProbe() = default;
    // Creates a small file in `folder`, puts it on disk and removes it; empty, or the system's reason
    // (UTF-8).
    virtual std::string writeProbe(const std::filesystem::path &folder) = 0;
    // The bytes this user may still write there; none when the system does not say.
    virtual std::optional<std::uintmax_t> freeSpace(const std::filesystem::path &folder) = 0;
    // Whether an existing file may be opened for writing; nothing is written.
    virtual bool canOverwrite(const std::filesystem::path &file) = 0;
};

} // namespace pravelo
