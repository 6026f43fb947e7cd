#include "settings/IniBytes.h"

#include <QStringDecoder>

namespace pravelo {

namespace {

constexpr char kUtf8Bom[] = "\xEF\xBB\xBF";

bool isAscii(const QByteArray &bytes) {
    for (const char c : bytes)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

bool isUtf8(const QByteArray &bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes); // decoding happens on this conversion
    (void)text;
    return !decoder.hasError();
}

// The byte offsets of the code unit at `i`: one byte, or two for UTF-16.
struct Units {
    const QByteArray &bytes;
    int width;
    bool littleEndian;

    qsizetype count() const { return bytes.size() / width; }
    char16_t at(qsizetype i) const {
        const auto *p = reinterpret_cast<const unsigned char *>(bytes.constData()) + i * width;
        if (width == 1)
            return p[0];
        return littleEndian ? char16_t(p[0] | p[1] << 8) : char16_t(p[0] << 8 | p[1]);
    }
};

QString endingText(const QByteArray &ending, int width) {
    if (ending.isEmpty())
        return {};
    if (ending.size() == 2 * width)
        return QStringLiteral("\r\n");
    // One unit, CR or LF: in UTF-16 one of its two bytes is zero.
    const char c = width == 1 ? ending[0] : char(ending[0] | ending[1]);
    return c == '\r' ? QStringLiteral("\r") : QStringLiteral("\n");
}

} // namespace

IniBytes IniBytes::split(const QByteArray &all) {
    IniBytes file;
    int width = 1;
    bool littleEndian = true;
    if (all.startsWith("\xFF\xFE") || all.startsWith("\xFE\xFF")) {
        littleEndian = all.startsWith("\xFF\xFE");
        file.m_encoding = littleEndian ? IniEncoding::Utf16LeBom : IniEncoding::Utf16BeBom;
        file.m_bom = all.first(2);
        file.m_width = width = 2;
    } else if (all.startsWith(kUtf8Bom)) {
        file.m_encoding = IniEncoding::Utf8Bom;
        file.m_bom = all.first(3);
    }
    const QByteArray body = all.sliced(file.m_bom.size());

    const Units units{body, width, littleEndian};
    const qsizetype n = units.count();
    qsizetype start = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = units.at(i);
        if (c != u'\r' && c != u'\n')
            continue;
        const qsizetype endingUnits = (c == u'\r' && i + 1 < n && units.at(i + 1) == u'\n') ? 2 : 1;
        file.m_lines.append(
            {body.sliced(start * width, (i - start) * width), body.sliced(i * width, endingUnits * width)});
        i += endingUnits - 1;
        start = i + 1;
    }
    if (start < n)
        file.m_lines.append({body.sliced(start * width, (n - start) * width), QByteArray()});
    // An odd byte at the end of UTF-16 is no character: it stays out of the text and at the end of the file.
    file.m_tail = body.sliced(n * width);

    if (file.m_bom.isEmpty()) {
        // Without a BOM, valid UTF-8 is UTF-8. Otherwise the lines decide by majority: a UTF-8 file with one
        // pasted line in another encoding stays UTF-8, a Shift_JIS file is read as Shift_JIS throughout.
        qsizetype utf8 = 0;
        qsizetype other = 0;
        for (const Line &line : std::as_const(file.m_lines)) {
            if (isAscii(line.content))
                continue;
            ++(isUtf8(line.content) ? utf8 : other);
        }
        file.m_encoding = other == 0 || utf8 > other ? IniEncoding::Utf8 : IniEncoding::ShiftJis;
    }

    for (const Line &line : std::as_const(file.m_lines)) {
        file.m_text += IniCodec::decodeLine(line.content, file.m_encoding);
        file.m_text += endingText(line.ending, width);
    }
    return file;
}

QByteArray IniBytes::join(const IniDocument &document) const {
    auto build = [&](IniEncoding encoding, const QByteArray &bom) -> std::optional<QByteArray> {
        QByteArray out = bom;
        for (const IniDocument::Line &line : document.lines()) {
            const Line *old =
                line.origin >= 0 && line.origin < m_lines.size() ? &m_lines[line.origin] : nullptr;
            if (old) {
                out += old->content;
            } else if (std::optional<QByteArray> bytes = IniCodec::encodeLine(line.text, encoding)) {
                out += *bytes;
            } else if (encoding == IniEncoding::ShiftJis) {
                return std::nullopt;
            } else {
                out += line.text.toUtf8();
            }
            if (old && endingText(old->ending, m_width) == line.ending)
                out += old->ending;
            else
                out += IniCodec::encodeLine(line.ending, encoding).value_or(QByteArray());
        }
        return out + m_tail;
    };
    // Shift_JIS bytes of a new line can happen to be valid UTF-8 and tip the file's reading: such a file,
    // like one Shift_JIS cannot carry, becomes UTF-8 with a BOM.
    const bool utf16 = m_width == 2;
    if (std::optional<QByteArray> out = build(m_encoding, m_bom);
        out && (utf16 || split(*out).text() == document.toText()))
        return std::move(*out);
    return *build(IniEncoding::Utf8Bom, QByteArray(kUtf8Bom));
}

} // namespace pravelo
