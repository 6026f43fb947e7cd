// Any bytes as the settings file: decode, parse, read the three values, set new ones, encode, read again.
#include "settings/IniCodec.h"
#include "settings/IniDocument.h"
#include "settings/Settings.h"

#include <QStringList>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace pravelo;

namespace {

void require(bool ok, const char *what) {
    if (!ok) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

bool isBlank(QChar c) {
    return c == u' ' || c == u'\t';
}

QString trimmedBlanks(const QString &s) {
    qsizetype begin = 0;
    qsizetype end = s.size();
    while (begin < end && isBlank(s[begin]))
        ++begin;
    while (end > begin && isBlank(s[end - 1]))
        --end;
    return s.sliced(begin, end - begin);
}

QStringList linesOf(const QString &text) {
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != u'\r' && text[i] != u'\n')
            continue;
        lines.append(text.sliced(start, i - start));
        if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
            ++i;
        start = i + 1;
    }
    if (start < text.size())
        lines.append(text.sliced(start));
    return lines;
}

// A line that may hold one of the three keys, and so may be rewritten.
bool mayBeOurKeyLine(const QString &line) {
    const qsizetype eq = line.indexOf(u'=');
    if (eq < 0)
        return false;
    const QString key = trimmedBlanks(line.first(eq));
    return key.compare(kNameKey, Qt::CaseInsensitive) == 0 ||
           key.compare(kAngleKey, Qt::CaseInsensitive) == 0 ||
           key.compare(kModeKey, Qt::CaseInsensitive) == 0;
}

int intFrom(const uint8_t *data, size_t size, size_t at) {
    uint32_t v = 0;
    for (size_t i = 0; i < 4 && at + i < size; ++i)
        v |= uint32_t(data[at + i]) << (8 * i);
    return static_cast<int>(v);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));

    const DecodedIni decoded = IniCodec::decode(bytes);
    const EncodedIni same = IniCodec::encode(decoded.text, decoded.encoding);
    const bool utf16 =
        decoded.encoding == IniEncoding::Utf16LeBom || decoded.encoding == IniEncoding::Utf16BeBom;
    if (decoded.encoding == IniEncoding::Utf8 || (utf16 && size % 2 == 0) ||
        (decoded.encoding == IniEncoding::Utf8Bom && !decoded.text.contains(QChar(0xFFFD))))
        require(same.bytes == bytes, "decode then encode changed the bytes");
    require(IniCodec::decode(same.bytes).text == decoded.text, "encoded text reads back differently");

    IniDocument doc = IniDocument::parse(decoded.text);
    require(doc.toText() == decoded.text, "parse then toText changed the text");
    const StoredSettings before = settingsFromDocument(doc);
    require(before.nameLine.size() <= kMaxTextValueLength, "name line longer than the read limit");

    // New values from the input itself: the name line carries its line breaks and controls.
    const StoredSettings next{decoded.text.left(300), intFrom(data, size, 0), intFrom(data, size, 4)};
    applySettings(doc, next);
    const QString written = doc.toText();
    const EncodedIni out = IniCodec::encode(written, decoded.encoding);
    const DecodedIni back = IniCodec::decode(out.bytes);
    require(back.text == written, "written file reads back as other text");

    IniDocument reread = IniDocument::parse(back.text);
    const StoredSettings got = settingsFromDocument(reread);
    const QString expectedName =
        readProfileText(trimmedBlanks(IniDocument::mendedValue(next.nameLine)), kDefaultNameLine);
    require(got.nameLine == expectedName, "name line did not read back");
    require(got.angle == next.angle, "angle did not read back");
    require(got.mode == next.mode, "mode did not read back");

    const QStringList oldLines = linesOf(decoded.text);
    const QStringList newLines = linesOf(back.text);
    qsizetype j = 0;
    for (const QString &line : oldLines) {
        if (mayBeOurKeyLine(line))
            continue;
        while (j < newLines.size() && newLines[j] != line)
            ++j;
        require(j < newLines.size(), "a foreign line was lost");
        ++j;
    }

    applySettings(reread, next);
    require(IniCodec::encode(reread.toText(), back.encoding).bytes ==
                IniCodec::encode(written, back.encoding).bytes,
            "writing the same values again changed the file");
    return 0;
}
