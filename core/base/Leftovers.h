#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace pravelo {

// A file a writer left under its temporary name when the program ended mid-write: ".<name>.<8 hex>.tmp"
// (AtomicFile, beside the file it replaces) or ".pravelo-<16 hex>.tmp" (NewFile). Older than this, no writer
// still running owns it.
inline constexpr std::chrono::minutes kLeftoverAge{10};

struct LeftoverEntry {
    std::string name; // UTF-8
    std::chrono::seconds age;
};

// The entries that are leftovers. With `onlyFor` (a file name), only the temporary names of that file's
// writes: a shared folder (the program's own) keeps everything else.
std::vector<std::string> leftoverNames(const std::vector<LeftoverEntry> &entries,
                                       std::string_view onlyFor = {});

// Removes the leftovers of `folder` (see leftoverNames); a folder that is missing or cannot be read is left
// alone. The number removed.
std::size_t removeLeftovers(const std::filesystem::path &folder, std::string_view onlyFor = {});

} // namespace pravelo
