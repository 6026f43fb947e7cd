// Any bytes as the settings file: decode, parse, read the three values, set new ones, encode, read again.
#include "settings/IniBytes.h"
#include "settings/IniCodec.h"
#include "settings/IniDocument.h"
#include "settings/Settings.h"

#include <QList>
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

// Lines as bytes, without the BOM, each with its ending: CR, LF or CRLF in the file's code units. An odd byte
// after the last UTF-16 unit is left out.
QList<QByteArray> byteLines(const QByteArray &all) {
    int width = 1;
    bool little = true;
    qsizetype skip = 0;
    if (all.startsWith("\xFF\xFE") || all.startsWith("\xFE\xFF")) {
        width = 2, little = all.startsWith("\xFF\xFE"), skip = 2;
    } else if (all.startsWith("\xEF\xBB\xBF")) {
        skip = 3;
    }
    const QByteArray body = all.sliced(skip);
    auto unit = [&](qsizetype i) {
        const auto *p = reinterpret_cast<const unsigned char *>(body.constData()) + i * width;
        return width == 1 ? unsigned(p[0]) : little ? unsigned(p[0] | p[1] << 8) : unsigned(p[0] << 8 | p[1]);
    };
    QList<QByteArray> lines;
    const qsizetype n = body.size() / width;
    qsizetype start = 0;
    for (qsizetype i = 0; i < n; ++i) {
        if (unit(i) != '\r' && unit(i) != '\n')
            continue;
        if (unit(i) == '\r' && i + 1 < n && unit(i + 1) == '\n')
            ++i;
        lines.append(body.sliced(start * width, (i + 1 - start) * width));
        start = i + 1;
    }
    if (start < n)
        lines.append(body.sliced(start * width, (n - start) * width));
    return lines;
}

// The file as the program writes it: every line it does not own keeps its exact bytes, in order, whatever
// the input; and its values read back when the old lines still read as before.
void checkTheFile(const QByteArray &bytes, const StoredSettings &next) {
    const IniBytes file = IniBytes::split(bytes);
    IniDocument doc = IniDocument::parse(file.text());
    require(file.join(doc) == bytes, "an unchanged document did not give back the file's bytes");
    applySettings(doc, next);
    const QByteArray out = file.join(doc);

    const QList<QByteArray> oldLines = byteLines(bytes);
    const QList<QByteArray> newLines = byteLines(out);
    const IniDocument original = IniDocument::parse(file.text());
    const QList<IniDocument::Line> &parsed = original.lines();
    require(parsed.size() == oldLines.size(), "decoded lines are not the file's lines");
    qsizetype j = 0;
    for (qsizetype i = 0; i < oldLines.size(); ++i) {
        if (mayBeOurKeyLine(parsed[i].text))
            continue;
        // The last line may gain an ending when a line is added after it.
        const QByteArray &line = oldLines[i];
        while (j < newLines.size() && !newLines[j].startsWith(line))
            ++j;
        require(j < newLines.size(), "a foreign line lost its bytes");
        require(newLines[j] == line || i + 1 == oldLines.size(), "a foreign line's ending changed");
        ++j;
    }

    const bool utf16 = bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF");
    if (utf16 && bytes.size() % 2 != 0)
        require(out.endsWith(bytes.back()) && out.size() % 2 != 0,
                "the odd UTF-16 byte did not stay at the end");

    const IniBytes back = IniBytes::split(out);
    if (back.text() == doc.toText()) {
        const StoredSettings got = settingsFromDocument(IniDocument::parse(back.text()));
        require(got.angle == next.angle && got.mode == next.mode, "values did not read back from the bytes");
    } else {
        require(back.encoding() == IniEncoding::Utf8Bom, "the file reads back differently without a reason");
    }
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

    applySettings(reread, next);
    require(IniCodec::encode(reread.toText(), back.encoding).bytes ==
                IniCodec::encode(written, back.encoding).bytes,
            "writing the same values again changed the file");

    checkTheFile(bytes, next);
    return 0;
}
