#pragma once

#include "settings/IniDocument.h"
#include "settings/OutputMode.h"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace pravelo {

// The values kept between runs: the three of the strip, and whether pages carry the name and the time.
struct StoredSettings {
    std::string nameLine; // UTF-8
    int angle = 0;
    int mode = 0;
    // None while the file has no such key and the user has not chosen: then nothing is written for it, and
    // a file of an earlier version stays as it was.
    std::optional<bool> printNameAndTime{};
    // The folder a file-save press hands the picture in to (UTF-8), kept like the switch above; empty: the
    // user chose none, and the save dialog asks for a name again.
    std::optional<std::string> handInFolder{};
    // Pictures handed in as JPEG rather than PNG; only read, the key stays as the file has it.
    bool handInJpeg = false;

    friend bool operator==(const StoredSettings &, const StoredSettings &) = default;
};

inline constexpr std::string_view kSettingsFileName = "Quorvast.ini";
inline constexpr std::string_view kDefaultNameLine = "( )年( )組( )番 氏名( )";
inline constexpr int kDefaultAngle = 270;
inline constexpr int kDefaultMode = int(OutputMode::Print);

// Where the three values live in the file.
inline constexpr std::u16string_view kNameSection = u"氏名セクション";
inline constexpr std::u16string_view kNameKey = u"氏名文字";
inline constexpr std::u16string_view kAngleSection = u"rote";
inline constexpr std::u16string_view kAngleKey = u"kaiten";
inline constexpr std::u16string_view kModeSection = u"modo";
inline constexpr std::u16string_view kModeKey = u"outModo";
// A section of its own, so that the three keys above stay as every earlier file has them. 1 on, 0 off.
inline constexpr std::u16string_view kPrintSection = u"印刷";
inline constexpr std::u16string_view kNameAndTimeKey = u"氏名日時";
// The hand-in folder, and the pictures' format there: png (the default) or jpg.
inline constexpr std::u16string_view kHandInSection = u"提出";
inline constexpr std::u16string_view kHandInFolderKey = u"フォルダ";
inline constexpr std::u16string_view kHandInFormatKey = u"形式";

// Text values are read into a 2048-unit buffer, as the platform does.
inline constexpr std::size_t kMaxTextValueLength = 2047;

// "0x"/"0X" with at least one more character is hexadecimal, anything else decimal. Surrounding spaces and
// tabs are ignored and a decimal may carry one leading '+' or '-'. Hexadecimal takes up to 32 bits and
// reinterprets them as signed (0xFFFFFFFF is -1), as the platform does. Anything that is not a whole number,
// or does not fit in 32 bits, gives the default rather than a cut-off value.
int readProfileInt(const std::optional<std::u16string> &value, int defaultValue);

// The text value cut to kMaxTextValueLength code units, never in the middle of a surrogate pair.
std::u16string readProfileText(const std::optional<std::u16string> &value, std::u16string_view defaultValue);

StoredSettings settingsFromDocument(const IniDocument &document);
// Sets the name line, the angle and the mode, in this order, then the name-and-time switch when it has a
// value, then the hand-in folder when it has one; integers in decimal. Any other number than 0 under the
// switch's key reads as on; "jpg" or "jpeg" (any case) under the format's key gives JPEG, anything else PNG.
void applySettings(IniDocument &document, const StoredSettings &settings);

// Missing or unreadable file: the defaults.
StoredSettings readSettings(const std::filesystem::path &iniPath);
// Throws AppError "<full path> に書き込めません" when the file cannot be written; the old file stays intact.
void writeSettings(const std::filesystem::path &iniPath, const StoredSettings &settings);

} // namespace pravelo
