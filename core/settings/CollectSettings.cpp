/*
 * Carries settings between the [回収] section of an INI document and a CollectSettings value.
 * Reading turns each key into an optional that stays empty when the key is missing. Writing first
 * reads the document the same way and touches only the keys whose meaning changes, so both
 * directions share one set of parsing rules.
 */
#include "settings/CollectSettings.h"

#include "base/Text.h"
#include "settings/IniFile.h"
#include "settings/Settings.h"

namespace pravelo {

namespace {

std::optional<std::string> textValue(const IniDocument &document, std::u16string_view key) {
    if (const std::optional<std::u16string> value = document.value(kCollectSection, key))
        return utf8FromUtf16(readProfileText(value, u""));
    return std::nullopt;
}

// A key that is there but out of range reads like a missing one: 0 and 1000 both give nothing,
// while 999 is kept.
std::optional<int> seatCount(const IniDocument &document) {
    const std::optional<std::u16string> value = document.value(kCollectSection, kClassSizeKey);
    if (!value)
        return std::nullopt;
    const int count = readProfileInt(value, 0);
    return count >= 1 && count <= kMaxSeat ? std::optional<int>(count) : std::nullopt;
}

// Unlike the seat count, a key that is there gives a number whatever it holds: 3 reads as 1, and
// only a missing key leaves this unset.
std::optional<int> perPage(const IniDocument &document) {
    const std::optional<std::u16string> value = document.value(kCollectSection, kPicturesPerPageKey);
    if (!value)
        return std::nullopt;
    const int count = readProfileInt(value, 1);
    return count == 2 || count == 4 ? count : 1;
}

std::u16string decimal(int value) {
    return utf16FromUtf8(std::to_string(value));
}

} // namespace

CollectSettings collectSettingsFromDocument(const IniDocument &document) {
    return {textValue(document, kCollectFolderKey), textValue(document, kClassListKey), seatCount(document),
            perPage(document)};
}

void applyCollectSettings(IniDocument &document, const CollectSettings &settings) {
    const CollectSettings now = collectSettingsFromDocument(document);
    // Unset members are skipped, so a key already in the document cannot be removed this way.
    if (settings.folder && settings.folder != now.folder)
        document.setValue(kCollectSection, kCollectFolderKey, utf16FromUtf8(*settings.folder));
    if (settings.classList && settings.classList != now.classList)
        document.setValue(kCollectSection, kClassListKey, utf16FromUtf8(*settings.classList));
    if (settings.classSize && settings.classSize != now.classSize)
        document.setValue(kCollectSection, kClassSizeKey, decimal(*settings.classSize));
    if (settings.picturesPerPage && settings.picturesPerPage != now.picturesPerPage)
        document.setValue(kCollectSection, kPicturesPerPageKey, decimal(*settings.picturesPerPage));
}

int picturesPerPageOf(const CollectSettings &settings) {
    const int n = settings.picturesPerPage.value_or(1);
    return n == 2 || n == 4 ? n : 1;
}

CollectSettings readCollectSettings(const std::filesystem::path &iniPath) {
    return collectSettingsFromDocument(IniFile::read(iniPath).document());
}

void writeCollectSettings(const std::filesystem::path &iniPath, const CollectSettings &settings) {
    IniFile file = IniFile::read(iniPath);
    applyCollectSettings(file.document(), settings);
    // Runs even when no value differed; a failure to read the file is raised only here.
    file.write();
}

} // namespace pravelo
