#pragma once

#include <filesystem>
#include <functional>
#include <string>

namespace pravelo {

// The file name of a backup (UTF-8): the clock text plus ".jpg". An earlier backup is never replaced: while
// the name is taken, "-2", "-3", ... goes before ".jpg".
std::string backupFileName(const std::string &clockText,
                           const std::function<bool(const std::string &fileName)> &taken);

// Creates backupFolder (with any missing parents) and returns the full path of the next free backup name
// there. Whether the folder could be made is not checked here: writing into it then fails with the
// file-creation error, which names the path and the reason.
std::filesystem::path prepareBackupPath(const std::filesystem::path &backupFolder,
                                        const std::string &clockText);

// The same path without creating anything.
std::filesystem::path nextBackupPath(const std::filesystem::path &backupFolder, const std::string &clockText);

} // namespace pravelo
