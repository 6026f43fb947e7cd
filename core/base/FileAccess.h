#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace pravelo {

// What the core asks of the file system beyond the atomic writer; each system's back end answers it.

// True when a new file can be created in `folder` (one is made and removed again).
bool canCreateFilesIn(const std::filesystem::path &folder);
// True when `file` is an existing file that may be opened for writing; nothing is written.
bool canWriteFile(const std::filesystem::path &file);
// The whole file; nullopt with the system's reason (UTF-8) in `reason` when it cannot be read.
std::optional<std::string> readWholeFile(const std::filesystem::path &file, std::string &reason);

// What is at a path: nothing, a file, a file that has another name too (a hard link made and not yet
// undone), or nothing known (the folder away: the system's reason in `reason`).
enum class FilePresence { Absent, Present, Linked, Unknown };
FilePresence filePresence(const std::filesystem::path &file, std::string &reason);

} // namespace pravelo
