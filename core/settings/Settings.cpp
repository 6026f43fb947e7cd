/*
 * Turns the text of the settings document into a StoredSettings and back. Reading goes through
 * readProfileInt and readProfileText, which replace a missing value with a default, so a bad
 * number does not raise an error. Writing reads the file again, changes only the keys it owns and
 * replaces the file, so the rest of the user's text survives. Text is UTF-16 in the document and
 * UTF-8 in StoredSettings.
 */
#include "settings/Settings.h"

#include "base/Text.h"
#include "settings/IniFile.h"

#include <cstdint>
#include <limits>

namespace pravelo {

namespace {

int hexDigit(char16_t c) {
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

std::optional<int> parseHex(std::u16string_view digits) {
    std::uint64_t value = 0;
    for (const char16_t c : digits) {
        const int d = hexDigit(c);
        if (d < 0)
            return std::nullopt;
        // Checking the range after each digit keeps the 64-bit value from wrapping however long
        // the text is; leading zeros do no harm.
        value = value * 16 + std::uint64_t(d);
        if (value > 0xFFFFFFFFu)
            return std::nullopt;
    }
    return static_cast<int>(static_cast<std::uint32_t>(value));
}

std::optional<int> parseDecimal(std::u16string_view text) {
    bool negative = false;
    if (!text.empty() && (text[0] == u'+' || text[0] == u'-')) {
        negative = text[0] == u'-';
        text.remove_prefix(1);
    }
    if (text.empty())
        return std::nullopt;
    // The negative side reaches one further: "-2147483648" is accepted, "2147483648" is not. The
    // limit is held in 64 bits because its negative form does not fit an int.
    const std::int64_t limit =
        negative ? -std::int64_t(std::numeric_limits<int>::min()) : std::numeric_limits<int>::max();
    std::int64_t value = 0;
    for (const char16_t c : text) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + (c - u'0');
        if (value > limit)
            return std::nullopt;
    }
    return static_cast<int>(negative ? -value : value);
}

std::u16string decimal(int value) {
    const std::string digits = std::to_string(value);
    return std::u16string(digits.begin(), digits.end());
}

} // namespace

int readProfileInt(const std::optional<std::u16string> &value, int defaultValue) {
    if (!value)
        return defaultValue;
    // "0x" alone and "-0x10" both take the decimal branch and fail at the x, so they give the
    // default, as an empty value does.
    const std::u16string_view text = trimBlanks(*value);
    std::optional<int> parsed;
    if (text.size() > 2 && text[0] == u'0' && (text[1] == u'x' || text[1] == u'X'))
        parsed = parseHex(text.substr(2));
    else
        parsed = parseDecimal(text);
    return parsed.value_or(defaultValue);
}

std::u16string readProfileText(const std::optional<std::u16string> &value, std::u16string_view defaultValue) {
    std::u16string text = value ? *value : std::u16string(defaultValue);
    if (text.size() > kMaxTextValueLength) {
        std::size_t length = kMaxTextValueLength;
        const auto high = [](char16_t c) { return c >= 0xD800 && c <= 0xDBFF; };
        const auto low = [](char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; };
        // text[length] exists because the text is longer than the limit. A pair at indexes 2046
        // and 2047 is dropped whole, leaving 2046 units.
        if (high(text[length - 1]) && low(text[length]))
            --length;
        text.resize(length);
    }
    return text;
}

StoredSettings settingsFromDocument(const IniDocument &document) {
    std::optional<bool> nameAndTime;
    // A missing key leaves the switch without a value, while a key that holds no valid number
    // reads as 0, which is off.
    if (const std::optional<std::u16string> value = document.value(kPrintSection, kNameAndTimeKey))
        nameAndTime = readProfileInt(value, 0) != 0;
    std::optional<std::string> handInFolder;
    if (const std::optional<std::u16string> value = document.value(kHandInSection, kHandInFolderKey))
        handInFolder = utf8FromUtf16(readProfileText(value, u""));
    std::u16string format = readProfileText(document.value(kHandInSection, kHandInFormatKey), u"");
    // Only ASCII letters are lowered, which is enough for the two names compared below; " JPG "
    // matches once trimmed.
    for (char16_t &c : format)
        c = c >= u'A' && c <= u'Z' ? char16_t(c - u'A' + u'a') : c;
    const bool jpeg = trimBlanks(format) == u"jpg" || trimBlanks(format) == u"jpeg";
    // The values are matched to the members of StoredSettings by position, so both orders must
    // change together.
    return {utf8FromUtf16(
                readProfileText(document.value(kNameSection, kNameKey), utf16FromUtf8(kDefaultNameLine))),
            readProfileInt(document.value(kAngleSection, kAngleKey), kDefaultAngle),
            readProfileInt(document.value(kModeSection, kModeKey), kDefaultMode),
            nameAndTime,
            handInFolder,
            jpeg};
}

void applySettings(IniDocument &document, const StoredSettings &settings) {
    document.setValue(kNameSection, kNameKey, utf16FromUtf8(settings.nameLine));
    document.setValue(kAngleSection, kAngleKey, decimal(settings.angle));
    document.setValue(kModeSection, kModeKey, decimal(settings.mode));
    if (settings.printNameAndTime)
        document.setValue(kPrintSection, kNameAndTimeKey, *settings.printNameAndTime ? u"1" : u"0");
    // The test is for a value, not for text: an empty folder is still written and so clears an
    // earlier choice.
    if (settings.handInFolder)
        document.setValue(kHandInSection, kHandInFolderKey, utf16FromUtf8(*settings.handInFolder));
}

StoredSettings readSettings(const std::filesystem::path &iniPath) {
    return settingsFromDocument(IniFile::read(iniPath).document());
}

void writeSettings(const std::filesystem::path &iniPath, const StoredSettings &settings) {
    // Reading afresh keeps edits made to other keys since the last read. If the file exists but
    // could not be read, write() throws instead of replacing it.
    IniFile file = IniFile::read(iniPath);
    applySettings(file.document(), settings);
    file.write();
}

} // namespace pravelo
