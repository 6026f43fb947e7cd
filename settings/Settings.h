#pragma once

#include "settings/IniDocument.h"

#include <QString>
#include <QStringView>

#include <optional>

namespace pravelo {

// The three values kept between runs.
struct StoredSettings {
    QString nameLine;
    int angle = 0;
    int mode = 0;

    friend bool operator==(const StoredSettings &, const StoredSettings &) = default;
};

inline constexpr QStringView kSettingsFileName = u"Quorvast.ini";
inline constexpr QStringView kNameSection = u"氏名セクション";
inline constexpr QStringView kNameKey = u"氏名文字";
inline constexpr QStringView kAngleSection = u"rote";
inline constexpr QStringView kAngleKey = u"kaiten";
inline constexpr QStringView kModeSection = u"modo";
inline constexpr QStringView kModeKey = u"outModo";

inline constexpr QStringView kDefaultNameLine = u"( )年( )組( )番 氏名( )";
inline constexpr int kDefaultAngle = 270;
inline constexpr int kDefaultMode = 1;
// Text values are read into a 2048-unit buffer, as the platform does.
inline constexpr qsizetype kMaxTextValueLength = 2047;

// "0x"/"0X" with at least one more character is hexadecimal, anything else decimal. Surrounding spaces and
// tabs are ignored and a decimal may carry one leading '+' or '-'. Hexadecimal takes up to 32 bits and
// reinterprets them as signed (0xFFFFFFFF is -1), as the platform does. Anything that is not a whole number,
// or does not fit in 32 bits, gives the default rather than a cut-off value.
int readProfileInt(const std::optional<QString> &value, int defaultValue);

// The text value cut to kMaxTextValueLength code units, never in the middle of a surrogate pair.
QString readProfileText(const std::optional<QString> &value, QStringView defaultValue);

StoredSettings settingsFromDocument(const IniDocument &document);
// Sets the name line, the angle and the mode, in this order; integers in decimal.
void applySettings(IniDocument &document, const StoredSettings &settings);

// Missing or unreadable file: the defaults.
StoredSettings readSettings(const QString &iniPath);
// Throws AppError "<full path> に書き込めません" when the file cannot be written; the old file stays intact.
void writeSettings(const QString &iniPath, const StoredSettings &settings);

} // namespace pravelo
