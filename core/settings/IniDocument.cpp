/*
 * Cuts INI text into lines, looks values up in them and edits single lines in place. There is no
 * index: each lookup scans the lines again, first for the section header, then for the key up to
 * the next header, and setValue() finds its place through the same two searches. Each line's
 * origin ties it to the line it was parsed from; an edit resets it to -1, which tells
 * IniBytes::join() to encode the line anew instead of reusing its old bytes.
 */
#include "settings/IniDocument.h"

namespace pravelo {

namespace {

bool isBlank(char16_t c) {
    return c == u' ' || c == u'\t';
}

char16_t asciiLower(char16_t c) {
    return c >= u'A' && c <= u'Z' ? char16_t(c + (u'a' - u'A')) : c;
}

bool isHighSurrogate(char16_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}

bool isLowSurrogate(char16_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}

// "[name]" after optional blanks; the name runs to the last ']' so that trailing text after it is ignored.
std::optional<std::u16string_view> sectionName(std::u16string_view line) {
    const std::u16string_view t = trimBlanks(line);
    if (!t.starts_with(u'['))
        return std::nullopt;
    const std::size_t close = t.rfind(u']');
    if (close == std::u16string_view::npos)
        return std::nullopt;
    // The leading '[' puts the last ']' at index 1 or later, so the length cannot wrap; "[]" gives
    // an empty name, which still counts as a header.
    return trimBlanks(t.substr(1, close - 1));
}

// The key is a view into the parsed line and the rest are offsets in it, so all of it goes stale
// once that line's text changes.
struct KeyLine {
    std::u16string_view key;
    std::size_t equals;
    std::size_t valueBegin;
    std::size_t valueEnd;
};

std::optional<KeyLine> keyLine(std::u16string_view line) {
    // Headers are ruled out first: "[a=b]" is a section, not a key.
    if (sectionName(line))
        return std::nullopt;
    const std::size_t eq = line.find(u'=');
    if (eq == std::u16string_view::npos)
        return std::nullopt;
    const std::u16string_view value = trimBlanks(line.substr(eq + 1));
    // trimBlanks() returns a view into the same buffer even when nothing is left, so the pointer
    // difference is the offset in the line. "k = old " gives equals 2, begin 4, end 7; for "k=  "
    // begin and end both lie at the end of the line.
    const auto begin = static_cast<std::size_t>(value.data() - line.data());
    return KeyLine{trimBlanks(line.substr(0, eq)), eq, begin, begin + value.size()};
}

bool isLineBreakLike(char16_t c) {
    return (c < 0x20 && c != u'\t') || c == 0x85 || c == 0x2028 || c == 0x2029;
}

} // namespace

std::u16string_view trimBlanks(std::u16string_view text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && isBlank(text[begin]))
        ++begin;
    while (end > begin && isBlank(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}

// Only A to Z are folded, unit by unit, so full-width letters that differ in case are different
// names.
bool sameIniName(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (asciiLower(a[i]) != asciiLower(b[i]))
            return false;
    }
    return true;
}

IniDocument IniDocument::parse(std::u16string_view text) {
    IniDocument doc;
    std::size_t start = 0;
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n; ++i) {
        const char16_t c = text[i];
        if (c != u'\r' && c != u'\n')
            continue;
        // CRLF is one ending, so "a\r\n\r\nb" makes three lines. IniBytes::split() cuts by the
        // same rule; if the two differed, origin would point at the wrong bytes.
        const std::size_t endingSize = (c == u'\r' && i + 1 < n && text[i + 1] == u'\n') ? 2 : 1;
        const auto origin = static_cast<std::ptrdiff_t>(doc.m_lines.size());
        doc.m_lines.push_back({std::u16string(text.substr(start, i - start)),
                               std::u16string(text.substr(i, endingSize)), origin});
        i += endingSize - 1;
        start = i + 1;
    }
    // Text that ends in a line break gets no extra empty line, so after parsing only the last line
    // can lack an ending.
    if (start < n)
        doc.m_lines.push_back({std::u16string(text.substr(start)), std::u16string(),
                               static_cast<std::ptrdiff_t>(doc.m_lines.size())});
    return doc;
}

std::u16string IniDocument::toText() const {
    std::size_t size = 0;
    for (const Line &line : m_lines)
        size += line.text.size() + line.ending.size();
    std::u16string text;
    text.reserve(size);
    for (const Line &line : m_lines) {
        text += line.text;
        text += line.ending;
    }
    return text;
}

std::optional<std::size_t> IniDocument::findSection(std::u16string_view section) const {
    for (std::size_t i = 0; i < m_lines.size(); ++i) {
        const std::optional<std::u16string_view> name = sectionName(m_lines[i].text);
        if (name && sameIniName(*name, section))
            return i;
    }
    return std::nullopt;
}

std::optional<std::size_t> IniDocument::findKey(std::size_t sectionLine, std::u16string_view key) const {
    for (std::size_t i = sectionLine + 1; i < m_lines.size(); ++i) {
        const std::u16string &text = m_lines[i].text;
        // A header of any name ends the search, even one that repeats this section's name.
        if (sectionName(text))
            break;
        const std::optional<KeyLine> k = keyLine(text);
        if (k && sameIniName(k->key, key))
            return i;
    }
    return std::nullopt;
}

std::optional<std::u16string> IniDocument::value(std::u16string_view section, std::u16string_view key) const {
    const std::optional<std::size_t> s = findSection(section);
    if (!s)
        return std::nullopt;
    const std::optional<std::size_t> k = findKey(*s, key);
    if (!k)
        return std::nullopt;
    const std::u16string &text = m_lines[*k].text;
    // findKey() returns only lines that keyLine() accepts, so this always holds a value. A key
    // with nothing after '=' yields an empty string, not nullopt.
    const KeyLine parsed = *keyLine(text);
    return text.substr(parsed.valueBegin, parsed.valueEnd - parsed.valueBegin);
}

// The first ending found stands for the whole text; CRLF is used when there is none.
std::u16string IniDocument::newLineEnding() const {
    for (const Line &line : m_lines) {
        if (!line.ending.empty())
            return line.ending;
    }
    return u"\r\n";
}

void IniDocument::setValue(std::u16string_view section, std::u16string_view key, std::u16string_view value) {
    const std::u16string mended = mendedValue(value);
    std::u16string keyText(key);
    keyText += u'=';
    keyText += mended;
    const std::u16string ending = newLineEnding();

    const std::optional<std::size_t> s = findSection(section);
    if (!s) {
        // Without an ending here the new header would run on from the last line's text. The origin
        // stays, since the text itself is unchanged.
        if (!m_lines.empty() && m_lines.back().ending.empty())
            m_lines.back().ending = ending;
        std::u16string header = u"[";
        header += section;
        header += u']';
        m_lines.push_back({std::move(header), ending});
        m_lines.push_back({std::move(keyText), ending});
        return;
    }
    if (const std::optional<std::size_t> k = findKey(*s, key)) {
        // The blanks around the old value stay unless the new value brings its own, so that writing the
        // same value again never grows the line.
        Line &line = m_lines[*k];
        std::u16string &text = line.text;
        const KeyLine parsed = *keyLine(text);
        const bool ownLead = !mended.empty() && isBlank(mended.front());
        const bool ownTrail = !mended.empty() && isBlank(mended.back());
        // With "k = old ", "new" replaces units 4 to 7, while " new" starts at 3, right after '=';
        // both give "k = new ".
        const std::size_t from = ownLead ? parsed.equals + 1 : parsed.valueBegin;
        const std::size_t to = ownTrail ? text.size() : parsed.valueEnd;
        // An equal value leaves the origin alone, so the line keeps its old bytes.
        if (std::u16string_view(text).substr(from, to - from) != mended) {
            text.replace(from, to - from, mended);
            line.origin = -1;
        }
        return;
    }
    // The new key goes after the section's last key line, or after the header when it has none,
    // which leaves trailing blank lines below it. A comment line containing '=' counts as a key
    // line here.
    std::size_t last = *s;
    for (std::size_t i = *s + 1; i < m_lines.size() && !sectionName(m_lines[i].text); ++i) {
        if (keyLine(m_lines[i].text))
            last = i;
    }
    // The new line takes the ending of the line before it: a lone CR followed by our line and a later LF
    // would otherwise merge into one CRLF and swallow a blank line.
    Line &before = m_lines[last];
    if (before.ending.empty())
        before.ending = ending;
    // The ending is copied before the insert, which may move the lines and leave the reference to
    // the previous one dangling.
    Line added{std::move(keyText), before.ending};
    m_lines.insert(m_lines.begin() + static_cast<std::ptrdiff_t>(last + 1), std::move(added));
}

std::u16string IniDocument::mendedValue(std::u16string_view value) {
    std::u16string out;
    out.reserve(value.size());
    const std::size_t n = value.size();
    for (std::size_t i = 0; i < n; ++i) {
        const char16_t c = value[i];
        // A CRLF pair becomes one space, but "\n\n" becomes two.
        if (c == u'\r' && i + 1 < n && value[i + 1] == u'\n') {
            out += u' ';
            ++i;
        } else if (isLineBreakLike(c)) {
            out += u' ';
        } else if (isHighSurrogate(c) && i + 1 < n && isLowSurrogate(value[i + 1])) {
            // A proper pair is copied whole before the lone surrogate test below, which would
            // otherwise replace both halves.
            out += c;
            out += value[i + 1];
            ++i;
        } else if (isHighSurrogate(c) || isLowSurrogate(c)) {
            out += u'\uFFFD';
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace pravelo
