#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace pravelo {

enum class IniEncoding { Utf8, Utf8Bom, Utf16LeBom, Utf16BeBom, ShiftJis };

struct DecodedIni {
    QString text;
    IniEncoding encoding = IniEncoding::Utf8;
};

struct EncodedIni {
    QByteArray bytes;
    IniEncoding encoding = IniEncoding::Utf8;
};

// Bytes of a settings file to text and back, keeping the encoding the file came in.
class IniCodec {
public:
    // A BOM decides; otherwise valid UTF-8 is UTF-8 and anything else is read as Shift_JIS (CP932), the
    // code page the platform writes on a Japanese system. Bytes that cannot be decoded become U+FFFD.
    static DecodedIni decode(const QByteArray &bytes);

    // Shift_JIS is kept only when the text survives the trip exactly; otherwise the file becomes UTF-8
    // with a BOM, and the result says so.
    static EncodedIni encode(const QString &text, IniEncoding encoding);

    // One line without its BOM or ending. UTF-8 (with or without a BOM) falls back to Shift_JIS for a line
    // that is not valid UTF-8, so a pasted line in the other encoding still reads.
    static QString decodeLine(const QByteArray &bytes, IniEncoding encoding);
    // Empty when the encoding cannot carry the text exactly.
    static std::optional<QByteArray> encodeLine(const QString &text, IniEncoding encoding);
};

} // namespace pravelo
