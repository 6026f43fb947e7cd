#pragma once

#include "settings/IniDocument.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace pravelo {

// The teacher's side, "[回収]": kept like the hand-in folder, each key written only once it has a value (the
// teacher chose it, or the file had it), so a file without the section stays as it was.
struct CollectSettings {
    std::optional<std::string> folder{};    // the folder collected last (UTF-8)
    std::optional<std::string> classList{}; // the class list's file, when not 名簿.csv in the folder
    std::optional<int> classSize{};         // seats 1 to this without names; none unless 1 to kMaxSeat
    std::optional<int> picturesPerPage{};   // 1, 2 or 4; any other number reads as 1

    friend bool operator==(const CollectSettings &, const CollectSettings &) = default;
};

inline constexpr std::u16string_view kCollectSection = u"回収";
inline constexpr std::u16string_view kCollectFolderKey = u"フォルダ";
inline constexpr std::u16string_view kClassListKey = u"名簿";
inline constexpr std::u16string_view kClassSizeKey = u"人数";
inline constexpr std::u16string_view kPicturesPerPageKey = u"面付け";
inline constexpr int kMaxSeat = 999;

CollectSettings collectSettingsFromDocument(const IniDocument &document);
// Writes each value that is set and reads differently from what the document holds, so "面付け=0x2" or a
// 人数 the program could not use stays as the teacher wrote it.
void applyCollectSettings(IniDocument &document, const CollectSettings &settings);

// 1 when none was chosen.
int picturesPerPageOf(const CollectSettings &settings);

// Missing or unreadable file: nothing set.
CollectSettings readCollectSettings(const std::filesystem::path &iniPath);
// Throws AppError "<full path> に書き込めません" when the file cannot be written; the old file stays intact.
void writeCollectSettings(const std::filesystem::path &iniPath, const CollectSettings &settings);

} // namespace pravelo
