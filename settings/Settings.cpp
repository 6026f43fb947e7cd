/*
 * Maps the three stored values to and from their INI keys, with a default for whatever is absent
 * or malformed. Reading goes from the file through a document to the two readProfile functions;
 * writing reads the file afresh, sets the three keys and replaces it, so other lines survive.
 */
#include "settings/Settings.h"

#include "settings/IniFile.h"

#include <limits>

namespace pravelo {

namespace {

bool isBlank(QChar c) {
    return c == u' ' || c == u'\t';
}

int hexDigit(QChar c) {
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

std::optional<int> parseHex(QStringView digits) {
    quint64 value = 0;
    for (const QChar c : digits) {
        const int d = hexDigit(c);
        if (d < 0)
            return std::nullopt;
        // The value is at most 32 bits before this step, so the 64-bit product cannot overflow.
        // The limit is on the value, not the digit count: leading zeros are free.
        value = value * 16 + quint64(d);
        if (value > 0xFFFFFFFFu)
            return std::nullopt;
    }
    return static_cast<int>(static_cast<quint32>(value));
}

std::optional<int> parseDecimal(QStringView text) {
    bool negative = false;
    if (!text.isEmpty() && (text[0] == u'+' || text[0] == u'-')) {
        negative = text[0] == u'-';
        text = text.sliced(1);
    }
    if (text.isEmpty())
        return std::nullopt;
    // The negative side reaches one further: "-2147483648" is accepted, "2147483648" gives the
    // default. Negating in 64 bits avoids overflow.
    const qint64 limit =
        negative ? -qint64(std::numeric_limits<int>::min()) : std::numeric_limits<int>::max();
    qint64 value = 0;
    for (const QChar c : text) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + (c.unicode() - u'0');
        if (value > limit)
            return std::nullopt;
    }
    return static_cast<int>(negative ? -value : value);
}

} // namespace

int readProfileInt(const std::optional<QString> &value, int defaultValue) {
    if (!value)
        return defaultValue;
    QStringView text(*value);
    while (!text.isEmpty() && isBlank(text.front()))
        text = text.sliced(1);
    while (!text.isEmpty() && isBlank(text.back()))
        text.chop(1);
    std::optional<int> parsed;
    // A bare "0x" goes to the decimal parser and fails at 'x'. So does "-0x10", because the sign
    // hides the prefix.
    if (text.size() > 2 && text[0] == u'0' && (text[1] == u'x' || text[1] == u'X'))
        parsed = parseHex(text.sliced(2));
    else
        parsed = parseDecimal(text);
    return parsed.value_or(defaultValue);
}

QString readProfileText(const std::optional<QString> &value, QStringView defaultValue) {
    QString text = value ? *value : defaultValue.toString();
    if (text.size() > kMaxTextValueLength) {
        qsizetype length = kMaxTextValueLength;
        // text[length] exists because the text is longer than the limit. A pair at 2046 and 2047
        // is dropped whole, leaving 2046 units.
        if (text[length - 1].isHighSurrogate() && text[length].isLowSurrogate())
            --length;
        text.truncate(length);
    }
    return text;
}

StoredSettings settingsFromDocument(const IniDocument &document) {
    // A key that is present but empty keeps an empty name line, whereas an empty number falls back
    // to its default.
    return {readProfileText(document.value(kNameSection, kNameKey), kDefaultNameLine),
            readProfileInt(document.value(kAngleSection, kAngleKey), kDefaultAngle),
            readProfileInt(document.value(kModeSection, kModeKey), kDefaultMode)};
}

void applySettings(IniDocument &document, const StoredSettings &settings) {
    document.setValue(kNameSection, kNameKey, settings.nameLine);
    document.setValue(kAngleSection, kAngleKey, QString::number(settings.angle));
    document.setValue(kModeSection, kModeKey, QString::number(settings.mode));
}

StoredSettings readSettings(const QString &iniPath) {
    // The temporary IniFile lives until the full expression ends, so the document reference stays
    // valid during the call.
    return settingsFromDocument(IniFile::read(iniPath).document());
}

void writeSettings(const QString &iniPath, const StoredSettings &settings) {
    IniFile file = IniFile::read(iniPath);
    applySettings(file.document(), settings);
    // Throws if the read above failed, so an unreadable file is not replaced by these three keys
    // alone.
    file.write();
}

} // namespace pravelo
