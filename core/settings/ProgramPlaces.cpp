/*
 * Settles where the settings file and the backups live by trying what the program's folder allows.
 * If new files can be made there, it holds both. Otherwise the backups go under the pictures
 * folder, while the settings file stays where it is if it can be written, or else moves to the
 * configuration folder. Only that last case may copy a prepared file, and a failed copy comes back
 * as text in the result rather than as an exception.
 */
#include "settings/ProgramPlaces.h"

#include "base/AppError.h"
#include "base/AtomicFile.h"
#include "base/FileAccess.h"
#include "base/Text.h"
#include "settings/Settings.h"

#include <string_view>
#include <system_error>

namespace pravelo {

namespace {

std::string copyFailure(const std::filesystem::path &from, const std::filesystem::path &to,
                        const std::string &reason) {
    return "設定ファイル " + nativeUtf8(from) + " を " + nativeUtf8(to) + " にコピーできません。" + reason;
}

// The prepared file becomes the user's own; an existing own file is never replaced.
std::string seedSettings(const std::filesystem::path &prepared, const std::filesystem::path &own) {
    std::error_code ignored;
    // The error_code overloads report a failed lookup as false instead of throwing. Having no
    // prepared file to copy counts as success.
    if (std::filesystem::exists(own, ignored) || !std::filesystem::is_regular_file(prepared, ignored))
        return {};
    std::string reason;
    const std::optional<std::string> bytes = readWholeFile(prepared, reason);
    if (!bytes)
        return copyFailure(prepared, own, reason);
    try {
        writeFileAtomically(own, reinterpret_cast<const std::uint8_t *>(bytes->data()), bytes->size());
    } catch (const AppError &error) {
        return error.message();
    }
    return {};
}

} // namespace

ProgramPlaces chooseProgramPlaces(const PlaceCandidates &candidates, bool seed) {
    const std::filesystem::path prepared = candidates.programFolder / pathFromUtf8(kSettingsFileName);
    if (canCreateFilesIn(candidates.programFolder))
        return {prepared, candidates.programFolder / "BACKUP", {}};

    ProgramPlaces places;
    places.backupFolder = candidates.picturesFolder / "Pravelo" / "BACKUP";
    if (canWriteFile(prepared)) {
        places.settingsFile = prepared;
        return places;
    }
    places.settingsFile = candidates.configFolder / pathFromUtf8(kSettingsFileName);
    if (!seed)
        return places;
    // The writes replace a file in it and do not make folders; should this fail, the first write says so.
    std::error_code ignored;
    std::filesystem::create_directories(candidates.configFolder, ignored);
    places.problem = seedSettings(prepared, places.settingsFile);
    return places;
}

std::filesystem::path handInOutbox(const std::filesystem::path &backupFolder) {
    // The path must not end in a separator: parent_path() of "x/BACKUP" is "x", but of "x/BACKUP/"
    // it is "x/BACKUP".
    return backupFolder.parent_path() / pathFromUtf8("未提出");
}

} // namespace pravelo
