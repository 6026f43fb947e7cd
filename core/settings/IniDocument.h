#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pravelo {

// The platform's profile functions trim spaces and tabs around names and values, and match names without
// regard to ASCII case.
std::u16string_view trimBlanks(std::u16string_view text);
bool sameIniName(std::u16string_view a, std::u16string_view b);

// INI text kept line by line with each line's own ending, so that an edit touches only the edited line and
// every other byte comes back as it was. Lookups follow the platform's profile functions (above), and only
// the first section of a name and the first key of a name in it count. A line without '=' is no key; quotes
// around values are kept. Text is UTF-16, as the profile functions count it.
class IniDocument {
public:
    IniDocument() = default;
    static IniDocument parse(std::u16string_view text);

    std::optional<std::u16string> value(std::u16string_view section, std::u16string_view key) const;

    // Replaces the value in place, or adds the key at the end of the section, or the section at the end of
    // the text. The value is mended first so that it stays on its one line.
    void setValue(std::u16string_view section, std::u16string_view key, std::u16string_view value);

    std::u16string toText() const;

    // Line breaks (CR, LF, CRLF, vertical tab, form feed, NEL, U+2028, U+2029) and other C0 controls become
    // a space each, so a value cannot start a section or a key; lone surrogates become U+FFFD.
    static std::u16string mendedValue(std::u16string_view value);

    struct Line {
        std::u16string text;
        std::u16string ending;
        // The index of the parsed line whose text this still is; -1 for a line added or edited since.
        std::ptrdiff_t origin = -1;
    };
    const std::vector<Line> &lines() const { return m_lines; }

private:
    std::optional<std::size_t> findSection(std::u16string_view section) const;
    std::optional<std::size_t> findKey(std::size_t sectionLine, std::u16string_view key) const;
    std::u16string newLineEnding() const;

    std::vector<Line> m_lines;
};

} // namespace pravelo
