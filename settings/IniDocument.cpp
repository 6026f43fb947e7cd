/*
 * Holds INI text as a list of lines, each with its own ending, and finds a value by scanning from
 * the top for its section and then for its key. Nothing is indexed: value() and setValue() both
 * call findSection() and findKey(), then parse the found line again with keyLine() to learn where
 * its value lies. m_lines is the only state and toText() joins it back, so parsed text that nobody
 * edited comes out unchanged. The helpers return views into a line's text, which hold only until
 * that text changes.
 */
#include "settings/IniDocument.h"

namespace pravelo {

namespace {

bool isBlank(QChar c) {
    return c == u' ' || c == u'\t';
}

QStringView trimmed(QStringView s) {
    qsizetype begin = 0;
    qsizetype end = s.size();
    while (begin < end && isBlank(s[begin]))
        ++begin;
    while (end > begin && isBlank(s[end - 1]))
        --end;
    return s.sliced(begin, end - begin);
}

char16_t asciiLower(char16_t c) {
    return c >= u'A' && c <= u'Z' ? char16_t(c + (u'a' - u'A')) : c;
}

// Only A-Z folds; every other character, full-width letters and kana included, must match exactly.
bool sameName(QStringView a, QStringView b) {
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (asciiLower(a[i].unicode()) != asciiLower(b[i].unicode()))
            return false;
    }
    return true;
}

// "[name]" after optional blanks; the name runs to the last ']' so that trailing text after it is ignored.
std::optional<QStringView> sectionName(QStringView line) {
    const QStringView t = trimmed(line);
    if (!t.startsWith(u'['))
        return std::nullopt;
    // The '[' at index 0 keeps close at 1 or more, so the length below is never negative. "[a]b]
    // x" names "a]b", and "[]" is a section with an empty name.
    const qsizetype close = t.lastIndexOf(u']');
    if (close < 0)
        return std::nullopt;
    return trimmed(t.sliced(1, close - 1));
}

// Positions count from the start of the untrimmed line, so setValue() can replace the value where
// it stands.
struct KeyLine {
    QStringView key;
    qsizetype equals;
    qsizetype valueBegin;
    qsizetype valueEnd;
};

std::optional<KeyLine> keyLine(QStringView line) {
    // A header wins over a key: "[a=b]" is a section, while "[a=b" without the bracket is a key
    // named "[a".
    if (sectionName(line))
        return std::nullopt;
    const qsizetype eq = line.indexOf(u'=');
    if (eq < 0)
        return std::nullopt;
    // For "k = v " the '=' is at 2, so the value runs from 4 to 5. With only blanks after '=',
    // both ends meet at the end of the line.
    qsizetype begin = eq + 1;
    qsizetype end = line.size();
    while (begin < end && isBlank(line[begin]))
        ++begin;
    while (end > begin && isBlank(line[end - 1]))
        --end;
    return KeyLine{trimmed(line.first(eq)), eq, begin, end};
}

// Tab is left out because it is an ordinary blank inside a value.
bool isLineBreakLike(char16_t c) {
    return (c < 0x20 && c != u'\t') || c == 0x85 || c == 0x2028 || c == 0x2029;
}

} // namespace

IniDocument IniDocument::parse(const QString &text) {
    IniDocument doc;
    qsizetype start = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (c != u'\r' && c != u'\n')
            continue;
        // CRLF is one ending, a lone CR or LF another. In "a\r\nb" the CR at 1 gives size 2, and
        // the next line starts at 3.
        const qsizetype endingSize = (c == u'\r' && i + 1 < n && text[i + 1] == u'\n') ? 2 : 1;
        doc.m_lines.append({text.sliced(start, i - start), text.sliced(i, endingSize), doc.m_lines.size()});
        i += endingSize - 1;
        start = i + 1;
    }
    // Text that ends in a line break gets no extra empty line; a last line without a break keeps
    // an empty ending.
    if (start < n)
        doc.m_lines.append({text.sliced(start), QString(), doc.m_lines.size()});
    return doc;
}

QString IniDocument::toText() const {
    qsizetype size = 0;
    for (const Line &line : m_lines)
        size += line.text.size() + line.ending.size();
    QString text;
    text.reserve(size);
    for (const Line &line : m_lines) {
        text += line.text;
        text += line.ending;
    }
    return text;
}

std::optional<qsizetype> IniDocument::findSection(QStringView section) const {
    for (qsizetype i = 0; i < m_lines.size(); ++i) {
        const std::optional<QStringView> name = sectionName(m_lines[i].text);
        if (name && sameName(*name, section))
            return i;
    }
    return std::nullopt;
}

std::optional<qsizetype> IniDocument::findKey(qsizetype sectionLine, QStringView key) const {
    // The search stops at the next header, so keys under a later section of the same name are
    // never found.
    for (qsizetype i = sectionLine + 1; i < m_lines.size(); ++i) {
        const QString &text = m_lines[i].text;
        if (sectionName(text))
            break;
        const std::optional<KeyLine> k = keyLine(text);
        if (k && sameName(k->key, key))
            return i;
    }
    return std::nullopt;
}

std::optional<QString> IniDocument::value(QStringView section, QStringView key) const {
    const std::optional<qsizetype> s = findSection(section);
    if (!s)
        return std::nullopt;
    const std::optional<qsizetype> k = findKey(*s, key);
    if (!k)
        return std::nullopt;
    const QString &text = m_lines[*k].text;
    // Dereferencing is fine here because findKey() returns only lines that keyLine() accepts. A
    // key with nothing after '=' gives an empty string, not nullopt.
    const KeyLine parsed = *keyLine(text);
    return text.sliced(parsed.valueBegin, parsed.valueEnd - parsed.valueBegin);
}

QString IniDocument::newLineEnding() const {
    for (const Line &line : m_lines) {
        if (!line.ending.isEmpty())
            return line.ending;
    }
    return QStringLiteral("\r\n");
}

void IniDocument::setValue(QStringView section, QStringView key, const QString &value) {
    const QString mended = mendedValue(value);
    const QString keyText = key.toString() + u'=' + mended;
    const QString ending = newLineEnding();

    const std::optional<qsizetype> s = findSection(section);
    if (!s) {
        // Without this a last line "k=1" would run into the new header as "k=1[s]". The origin
        // stays, since it speaks of the text and not of the ending.
        if (!m_lines.isEmpty() && m_lines.last().ending.isEmpty())
            m_lines.last().ending = ending;
        m_lines.append({u'[' + section.toString() + u']', ending});
        m_lines.append({keyText, ending});
        return;
    }
    if (const std::optional<qsizetype> k = findKey(*s, key)) {
        // The blanks around the old value stay unless the new value brings its own, so that writing the
        // same value again never grows the line.
        Line &line = m_lines[*k];
        QString &text = line.text;
        const KeyLine parsed = *keyLine(text);
        const bool ownLead = !mended.isEmpty() && isBlank(mended.front());
        const bool ownTrail = !mended.isEmpty() && isBlank(mended.back());
        // With "k = v ", writing "w" replaces 4 to 5 and gives "k = w ". Writing " w" starts right
        // after '=' at 3 and gives the same line, where starting at 4 would add a blank on every
        // write.
        const qsizetype from = ownLead ? parsed.equals + 1 : parsed.valueBegin;
        const qsizetype to = ownTrail ? text.size() : parsed.valueEnd;
        // An equal value leaves origin alone, so the line still counts as unedited.
        if (text.sliced(from, to - from) != mended) {
            text.replace(from, to - from, mended);
            line.origin = -1;
        }
        return;
    }
    // Starting at the header puts the first key of an empty section right below it. Otherwise the
    // key goes after the last key line, ahead of any blank lines that close the section.
    qsizetype last = *s;
    for (qsizetype i = *s + 1; i < m_lines.size() && !sectionName(m_lines[i].text); ++i) {
        if (keyLine(m_lines[i].text))
            last = i;
    }
    // The new line takes the ending of the line before it: a lone CR followed by our line and a later LF
    // would otherwise merge into one CRLF and swallow a blank line.
    Line &before = m_lines[last];
    if (before.ending.isEmpty())
        before.ending = ending;
    m_lines.insert(last + 1, {keyText, before.ending});
}

QString IniDocument::mendedValue(const QString &value) {
    QString out;
    out.reserve(value.size());
    const qsizetype n = value.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = value[i].unicode();
        // Tested before the single characters, or CRLF would become two spaces instead of one.
        if (c == u'\r' && i + 1 < n && value[i + 1] == u'\n') {
            out += u' ';
            ++i;
        } else if (isLineBreakLike(c)) {
            out += u' ';
        } else if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(value[i + 1].unicode())) {
            // A proper pair is copied whole here, before the next test would turn each half into
            // U+FFFD.
            out += value[i];
            out += value[i + 1];
            ++i;
        } else if (QChar::isSurrogate(c)) {
            out += QChar(0xFFFD);
        } else {
            out += value[i];
        }
    }
    return out;
}

} // namespace pravelo
