/*
 * Finds a path in the backup folder that nothing occupies yet, by trying the clock text plus
 * ".jpg" and then numbered variants until one is free.
 */
#include "output/BackupName.h"

#include "base/Text.h"

#include <system_error>

namespace pravelo {

std::string backupFileName(const std::string &clockText,
                           const std::function<bool(const std::string &fileName)> &taken) {
    const std::string extension = ".jpg";
    std::string name = clockText + extension;
    // The plain name counts as the first, so numbering starts at 2: with "a.jpg" and "a-2.jpg"
    // taken, the result is "a-3.jpg".
    for (int n = 2; taken(name); ++n)
        name = clockText + '-' + std::to_string(n) + extension;
    return name;
}

std::filesystem::path prepareBackupPath(const std::filesystem::path &backupFolder,
                                        const std::string &clockText) {
    std::error_code ignored;
    // Creates missing parents too; a folder that already exists is no error, and a failure still
    // lets the path be returned.
    std::filesystem::create_directories(backupFolder, ignored);
    return nextBackupPath(backupFolder, clockText);
}

std::filesystem::path nextBackupPath(const std::filesystem::path &backupFolder,
                                     const std::string &clockText) {
    const std::string name = backupFileName(clockText, [&backupFolder](const std::string &fileName) {
        // A dangling link still holds the name: writing there would replace the link.
        std::error_code ignored;
        return std::filesystem::exists(
            std::filesystem::symlink_status(backupFolder / pathFromUtf8(fileName), ignored));
    });
    return backupFolder / pathFromUtf8(name);
}

} // namespace pravelo
