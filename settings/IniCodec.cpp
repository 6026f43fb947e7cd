#include "settings/IniCodec.h"

#include <QStringDecoder>

#include <cerrno>
#include <iconv.h>
#include <memory>
#include <optional>

namespace pravelo {

namespace {

constexpr char kUtf8Bom[] = "\xEF\xBB\xBF";
constexpr char16_t kReplacement = 0xFFFD;

// Qt's ICU codec turns undecodable Shift_JIS bytes into U+001A, which cannot be told from a real SUB
// character; iconv reports the position, so a bad byte becomes U+FFFD and is never written back as if valid.
class Iconv {
public:
    Iconv(const char *to, const char *from) : m_handle(iconv_open(to, from)) {}
    ~Iconv() {
        if (valid())
            iconv_close(m_handle);
    }
    Iconv(const Iconv &) = delete;
    Iconv &operator=(const Iconv &) = delete;

    bool valid() const { return m_handle != reinterpret_cast<iconv_t>(-1); }

    // Converts as much as it can; returns the position of the first byte it could not convert.
    qsizetype convert(const QByteArray &in, qsizetype from, QByteArray &out) {
        char *inPtr = const_cast<char *>(in.constData()) + from;
        size_t inLeft = static_cast<size_t>(in.size() - from);
        char buffer[16384];
        while (inLeft > 0) {
            char *outPtr = buffer;
            size_t outLeft = sizeof buffer;
            const size_t rc = iconv(m_handle, &inPtr, &inLeft, &outPtr, &outLeft);
            out.append(buffer, static_cast<qsizetype>(outPtr - buffer));
            if (rc == static_cast<size_t>(-1) && errno != E2BIG)
                break;
        }
        iconv(m_handle, nullptr, nullptr, nullptr, nullptr);
        return in.size() - static_cast<qsizetype>(inLeft);
    }

private:
    iconv_t m_handle;
};

QString decodeShiftJis(const QByteArray &bytes) {
    Iconv cd("UTF-8", "CP932");
    if (!cd.valid())
        return QString(bytes.size(), QChar(kReplacement));
    QByteArray utf8;
    qsizetype pos = 0;
    while (pos < bytes.size()) {
        pos = cd.convert(bytes, pos, utf8);
        if (pos < bytes.size()) {
            utf8.append("\xEF\xBF\xBD");
            ++pos;
        }
    }
    return QString::fromUtf8(utf8);
}

// CP932 maps some characters one way only (U+2014 is written as the code of U+2015); the caller reads the
// bytes back to catch that.
std::optional<QByteArray> encodeShiftJis(const QString &text) {
    Iconv cd("CP932", "UTF-8");
    if (!cd.valid())
        return std::nullopt;
    const QByteArray utf8 = text.toUtf8();
    QByteArray out;
    if (cd.convert(utf8, 0, out) != utf8.size())
        return std::nullopt;
    return out;
}

// Code units are copied as they are, so lone surrogates survive a read and write unchanged.
QString decodeUtf16(const QByteArray &bytes, bool littleEndian) {
    const qsizetype units = (bytes.size() - 2) / 2;
    QString text(units, Qt::Uninitialized);
    const auto *data = reinterpret_cast<const unsigned char *>(bytes.constData()) + 2;
    for (qsizetype i = 0; i < units; ++i) {
        const unsigned lo = littleEndian ? data[2 * i] : data[2 * i + 1];
        const unsigned hi = littleEndian ? data[2 * i + 1] : data[2 * i];
        text[i] = QChar(static_cast<char16_t>(hi << 8 | lo));
    }
    if (bytes.size() % 2 != 0)
        text.append(QChar(kReplacement));
    return text;
}

QByteArray encodeUtf16(const QString &text, bool littleEndian) {
    QByteArray bytes;
    bytes.reserve(2 + 2 * text.size());
    bytes.append(littleEndian ? "\xFF\xFE" : "\xFE\xFF", 2);
    for (const QChar c : text) {
        const char lo = static_cast<char>(c.unicode() & 0xFF);
        const char hi = static_cast<char>(c.unicode() >> 8);
        bytes.append(littleEndian ? lo : hi);
        bytes.append(littleEndian ? hi : lo);
    }
    return bytes;
}

// Stateless so that a sequence cut off at the end counts as an error; a BOM inside the text stays a
// character.
std::optional<QString> decodeUtf8(QByteArrayView bytes, bool strict) {
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = decoder.decode(bytes);
    if (strict && decoder.hasError())
        return std::nullopt;
    return text;
}

QByteArray withBom(IniEncoding encoding) {
    switch (encoding) {
    case IniEncoding::Utf16LeBom:
        return QByteArray("\xFF\xFE", 2);
    case IniEncoding::Utf16BeBom:
        return QByteArray("\xFE\xFF", 2);
    default:
        return {};
    }
}

} // namespace

QString IniCodec::decodeLine(const QByteArray &bytes, IniEncoding encoding) {
    switch (encoding) {
    case IniEncoding::Utf16LeBom:
        return decodeUtf16(withBom(encoding) + bytes, true);
    case IniEncoding::Utf16BeBom:
        return decodeUtf16(withBom(encoding) + bytes, false);
    case IniEncoding::ShiftJis:
        return decodeShiftJis(bytes);
    case IniEncoding::Utf8:
    case IniEncoding::Utf8Bom:
        break;
    }
    if (std::optional<QString> text = decodeUtf8(bytes, true))
        return std::move(*text);
    return decodeShiftJis(bytes);
}

std::optional<QByteArray> IniCodec::encodeLine(const QString &text, IniEncoding encoding) {
    switch (encoding) {
    case IniEncoding::Utf16LeBom:
        return encodeUtf16(text, true).sliced(2);
    case IniEncoding::Utf16BeBom:
        return encodeUtf16(text, false).sliced(2);
    case IniEncoding::ShiftJis:
        if (std::optional<QByteArray> bytes = encodeShiftJis(text); bytes && decodeShiftJis(*bytes) == text)
            return bytes;
        return std::nullopt;
    case IniEncoding::Utf8:
    case IniEncoding::Utf8Bom:
        break;
    }
    // Lone surrogates have no UTF-8 form.
    const QByteArray bytes = text.toUtf8();
    if (QString::fromUtf8(bytes) != text)
        return std::nullopt;
    return bytes;
}

DecodedIni IniCodec::decode(const QByteArray &bytes) {
    if (bytes.startsWith("\xFF\xFE"))
        return {decodeUtf16(bytes, true), IniEncoding::Utf16LeBom};
    if (bytes.startsWith("\xFE\xFF"))
        return {decodeUtf16(bytes, false), IniEncoding::Utf16BeBom};
    if (bytes.startsWith(kUtf8Bom))
        return {*decodeUtf8(QByteArrayView(bytes).sliced(3), false), IniEncoding::Utf8Bom};
    if (std::optional<QString> text = decodeUtf8(bytes, true))
        return {std::move(*text), IniEncoding::Utf8};
    return {decodeShiftJis(bytes), IniEncoding::ShiftJis};
}

EncodedIni IniCodec::encode(const QString &text, IniEncoding encoding) {
    switch (encoding) {
    case IniEncoding::Utf8:
        return {text.toUtf8(), IniEncoding::Utf8};
    case IniEncoding::Utf16LeBom:
        return {encodeUtf16(text, true), IniEncoding::Utf16LeBom};
    case IniEncoding::Utf16BeBom:
        return {encodeUtf16(text, false), IniEncoding::Utf16BeBom};
    case IniEncoding::ShiftJis:
        // Read back the way a file is read: Shift_JIS bytes can happen to form valid UTF-8.
        if (std::optional<QByteArray> bytes = encodeShiftJis(text); bytes && decode(*bytes).text == text)
            return {std::move(*bytes), IniEncoding::ShiftJis};
        break;
    case IniEncoding::Utf8Bom:
        break;
    }
    return {QByteArray(kUtf8Bom) + text.toUtf8(), IniEncoding::Utf8Bom};
}

} // namespace pravelo
