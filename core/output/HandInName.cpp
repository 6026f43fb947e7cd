/*
 * Builds a picture's file name from a name line and clock text, and reads such a name back into
 * its parts. Building runs namedBy, which recognises the template, then safePart, which replaces,
 * trims and cuts; clock, number and extension follow last. Reading works from the end (extension,
 * "-n", clock) and then takes the seat numbers from the front. Text is held as UTF-32 meanwhile,
 * so that a cut falls between code points. Both directions rely on the same kNobody, 年, 組, 番 and
 * "_", so a change to one needs the other changed too.
 */
#include "output/HandInName.h"

#include "base/Text.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

namespace pravelo {

namespace {

constexpr std::size_t kNameLimit = 255; // in UTF-16 units and in UTF-8 bytes alike
// Reserved in full even for number 1, so a line and clock text give the same name part whatever
// number follows.
constexpr std::string_view kLongestSuffix = "-999";
constexpr std::u32string_view kNobody = U"無記名";

// Joins surrogate pairs so that one element is one code point: D842 DFB7 gives 0x10000 + (0x42 <<
// 10) + 0x3B7 = 0x20BB7. A high surrogate at the very end has no partner and is copied as it is.
std::u32string utf32(std::string_view utf8) {
    const std::u16string wide = utf16FromUtf8(utf8);
    std::u32string out;
    for (std::size_t i = 0; i < wide.size(); ++i) {
        const char32_t c = wide[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < wide.size()) {
            out.push_back(0x10000 + ((c - 0xD800) << 10) + (wide[i + 1] - 0xDC00));
            ++i;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

std::string utf8(std::u32string_view text) {
    std::u16string wide;
    for (const char32_t c : text) {
        if (c >= 0x10000) {
            wide.push_back(char16_t(0xD800 + ((c - 0x10000) >> 10)));
            wide.push_back(char16_t(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
            wide.push_back(char16_t(c));
        }
    }
    return utf8FromUtf16(wide);
}

std::size_t utf16Units(char32_t c) {
    return c >= 0x10000 ? 2 : 1;
}

std::size_t utf8Bytes(char32_t c) {
    return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
}

bool isBlank(char32_t c) {
    return c == U' ' || c == U'\t' || c == U'\u3000';
}

// The result points into the storage of `text`, so a caller that assigns it back to the same
// string copies it first.
std::u32string_view trimmed(std::u32string_view text, bool (*strip)(char32_t)) {
    while (!text.empty() && strip(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && strip(text.back()))
        text.remove_suffix(1);
    return text;
}

std::u32string_view trimmedBlanks(std::u32string_view text) {
    return trimmed(text, isBlank);
}

// Reads the template "(A)年(B)組(C)番 氏名(D)" off a line; none when the line has another shape.
class TemplateReader {
public:
    explicit TemplateReader(std::u32string_view line) : m_rest(line) {}

    // Eats m_rest as it goes, so a reader serves for one line and one call. The brackets may hold
    // any text or none; judging that is left to namedBy.
    std::optional<std::array<std::u32string, 4>> read() {
        std::array<std::u32string, 4> fields;
        const std::u32string_view marks[] = {U"年", U"組", U"番", U"氏名"};
        for (int i = 0; i < 3; ++i) {
            const std::optional<std::u32string_view> field = bracketed();
            if (!field || !word(marks[i]))
                return std::nullopt;
            fields[std::size_t(i)] = plainDigits(*field);
        }
        if (!word(marks[3]))
            return std::nullopt;
        // The name may hold parentheses of its own: it runs to the last closing one, which ends the line.
        skipBlanks();
        const std::u32string_view rest = trimmedBlanks(m_rest);
        // The size test comes first: front() and back() need a character, and a lone bracket
        // cannot be both ends. "()" passes and gives an empty name.
        if (rest.size() < 2 || !isOpening(rest.front()) || !isClosing(rest.back()))
            return std::nullopt;
        fields[3] = std::u32string(trimmedBlanks(rest.substr(1, rest.size() - 2)));
        return fields;
    }

private:
    static bool isOpening(char32_t c) { return c == U'(' || c == U'（'; }
    static bool isClosing(char32_t c) { return c == U')' || c == U'）'; }

    static std::u32string plainDigits(std::u32string_view text) {
        std::u32string out(text);
        for (char32_t &c : out)
            if (c >= U'０' && c <= U'９')
                c = U'0' + (c - U'０');
        return out;
    }

    void skipBlanks() {
        while (!m_rest.empty() && isBlank(m_rest.front()))
            m_rest.remove_prefix(1);
    }
    bool word(std::u32string_view text) {
        skipBlanks();
        if (m_rest.substr(0, text.size()) != text)
            return false;
        m_rest.remove_prefix(text.size());
        return true;
    }
    std::optional<std::u32string_view> bracketed() {
        skipBlanks();
        if (m_rest.empty() || !isOpening(m_rest.front()))
            return std::nullopt;
        // Stops at an opening bracket too, so "((3)年" is refused rather than read as a field "(3".
        // The widths need not match: "(3）" is a field.
        const std::size_t end = m_rest.find_first_of(U")）(（", 1);
        if (end == std::u32string_view::npos || !isClosing(m_rest[end]))
            return std::nullopt;
        const std::u32string_view inside = trimmedBlanks(m_rest.substr(1, end - 1));
        m_rest.remove_prefix(end + 1);
        return inside;
    }

    std::u32string_view m_rest;
};

// What the line names, before anything is made safe; empty when it names nobody.
std::u32string namedBy(std::u32string_view line) {
    if (const auto fields = TemplateReader(line).read()) {
        const auto &[year, group, seat, name] = *fields;
        // The untouched template gives empty text, which safePart turns into kNobody. One filled
        // field is enough to keep the marks: 3 alone gives "3年組番", which readHandInFileName later
        // reports as OtherName.
        if (year.empty() && group.empty() && seat.empty() && name.empty())
            return {};
        std::u32string out = year + U"年" + group + U"組" + seat + U"番";
        if (!name.empty())
            out += U"_" + name;
        return out;
    }
    return std::u32string(trimmedBlanks(line));
}

// The two lists match position by position. A replacement is still one code point but takes three
// UTF-8 bytes instead of one, so lengths must be measured after this step.
char32_t safeCharacter(char32_t c) {
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F))
        return U'_';
    constexpr std::u32string_view forbidden = U"\\/:*?\"<>|";
    constexpr std::u32string_view fullWidth = U"＼／：＊？＂＜＞｜";
    const std::size_t at = forbidden.find(c);
    return at == std::u32string_view::npos ? c : fullWidth[at];
}

bool isBlankOrDot(char32_t c) {
    return isBlank(c) || c == U'.';
}

// Windows opens a device for these names, whatever follows a dot.
bool isReservedName(std::u32string_view name) {
    // Cut at the first dot and trimmed, so "con .txt" is compared as "CON".
    std::u32string stem(trimmedBlanks(name.substr(0, name.find(U'.'))));
    for (char32_t &c : stem)
        c = c >= U'a' && c <= U'z' ? c - U'a' + U'A' : c;
    if (stem == U"CON" || stem == U"PRN" || stem == U"AUX" || stem == U"NUL")
        return true;
    if (stem.size() != 4 || (stem.substr(0, 3) != U"COM" && stem.substr(0, 3) != U"LPT"))
        return false;
    const char32_t digit = stem[3];
    return (digit >= U'1' && digit <= U'9') || digit == U'¹' || digit == U'²' || digit == U'³';
}

// The order matters: characters are replaced before they are measured, and the device-name check
// comes last because trimming can lay such a name bare, as ". CON" becomes "CON". The tail is only
// counted here; the caller adds it.
std::u32string safePart(std::u32string_view named, std::size_t tailUnits, std::size_t tailBytes) {
    std::u32string safe;
    for (const char32_t c : named)
        safe.push_back(safeCharacter(c));
    safe = std::u32string(trimmed(safe, isBlankOrDot));
    if (safe.empty())
        safe = kNobody;
    // One unit and one byte kept for the "_" a reserved name may need.
    std::size_t units = tailUnits + 1;
    std::size_t bytes = tailBytes + 1;
    std::size_t kept = 0;
    // With a ".png" name the tail counts 24 and the spare 1, so 230 bytes remain: 76 kanji of
    // three bytes end at 253, and the 77th would reach 256 and is dropped with the rest.
    for (; kept < safe.size(); ++kept) {
        units += utf16Units(safe[kept]);
        bytes += utf8Bytes(safe[kept]);
        if (units > kNameLimit || bytes > kNameLimit)
            break;
    }
    safe.resize(kept);
    safe = std::u32string(trimmed(safe, isBlankOrDot));
    if (safe.empty())
        safe = kNobody;
    if (isReservedName(safe))
        safe.insert(safe.begin(), U'_');
    return safe;
}

std::u32string tailOf(std::string_view clockText, std::string_view extension) {
    return U"_" + utf32(clockText) + utf32(kLongestSuffix) + utf32(extension);
}

std::size_t unitsOf(std::u32string_view text) {
    std::size_t n = 0;
    for (const char32_t c : text)
        n += utf16Units(c);
    return n;
}

std::size_t bytesOf(std::u32string_view text) {
    std::size_t n = 0;
    for (const char32_t c : text)
        n += utf8Bytes(c);
    return n;
}

bool isAsciiDigit(char32_t c) {
    return c >= U'0' && c <= U'9';
}

std::optional<int> digitValue(char32_t c) {
    if (isAsciiDigit(c))
        return int(c - U'0');
    if (c >= U'０' && c <= U'９')
        return int(c - U'０');
    return std::nullopt;
}

// A number of up to nine digits of either width at the front of `text`, taken off it.
std::optional<int> takeNumber(std::u32string_view &text) {
    std::int64_t value = 0; // a tenth digit is read before the number is refused
    std::size_t n = 0;
    for (; n < text.size() && n < 10; ++n) {
        const std::optional<int> digit = digitValue(text[n]);
        if (!digit)
            break;
        value = value * 10 + *digit;
    }
    if (n == 0 || n > 9)
        return std::nullopt;
    text.remove_prefix(n);
    return int(value);
}

int twoDigits(std::u32string_view text, std::size_t at) {
    return int(text[at] - U'0') * 10 + int(text[at + 1] - U'0');
}

// "yyyymmdd-hhnnss" naming a real day and time, as the clock writes it.
bool isClockText(std::u32string_view text) {
    if (text.size() != 15 || text[8] != U'-')
        return false;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (i != 8 && !isAsciiDigit(text[i]))
            return false;
    const int month = twoDigits(text, 4);
    const int day = twoDigits(text, 6);
    return month >= 1 && month <= 12 && day >= 1 && day <= 31 && twoDigits(text, 9) <= 23 &&
           twoDigits(text, 11) <= 59 && twoDigits(text, 13) <= 59;
}

// True when `stem` ends with "_<clock>".
bool endsWithClock(std::u32string_view stem) {
    // 16 is the "_" and the 15 characters of the clock; the size test keeps the index in range. A
    // stem with nothing before the "_" passes too.
    return stem.size() >= 16 && stem[stem.size() - 16] == U'_' && isClockText(stem.substr(stem.size() - 15));
}

// The "-n" (2 or more, no leading zero) after the clock, taken off `stem`; 1 when there is none.
int takeNumberSuffix(std::u32string_view &stem) {
    const std::size_t hyphen = stem.rfind(U'-');
    if (hyphen == std::u32string_view::npos)
        return 1;
    std::u32string_view digits = stem.substr(hyphen + 1);
    if (digits.empty() || digits.front() == U'0' || !std::all_of(digits.begin(), digits.end(), isAsciiDigit))
        return 1;
    const std::optional<int> number = takeNumber(digits);
    // Without a suffix the hyphen found is the clock's own: in "山田_20240315-101112" the digits are
    // 101112, but "山田_20240315" does not end with a clock, so the stem stays whole and the number
    // is 1.
    if (!number || !digits.empty() || *number < 2 || !endsWithClock(stem.substr(0, hyphen)))
        return 1;
    stem = stem.substr(0, hyphen);
    return *number;
}

std::u32string lowerAscii(std::u32string_view text) {
    std::u32string out(text);
    for (char32_t &c : out)
        c = c >= U'A' && c <= U'Z' ? c - U'A' + U'a' : c;
    return out;
}

} // namespace

std::string safeFileName(std::string_view stem, std::string_view tail) {
    const std::u32string tailText = utf32(tail);
    return utf8(safePart(utf32(stem), unitsOf(tailText), bytesOf(tailText))) + std::string(tail);
}

bool isPictureFileName(std::string_view fileName) {
    const std::size_t dot = fileName.rfind('.');
    if (dot == std::string_view::npos || dot == 0)
        return false;
    const std::u32string extension = lowerAscii(utf32(fileName.substr(dot)));
    return extension == U".png" || extension == U".jpg" || extension == U".jpeg";
}

std::optional<HandInFileNameParts> readHandInFileName(std::string_view fileName) {
    if (!isPictureFileName(fileName))
        return std::nullopt;
    const std::size_t dot = fileName.rfind('.');
    HandInFileNameParts parts;
    parts.extension = std::string(fileName.substr(dot));
    const std::u32string whole = utf32(fileName.substr(0, dot));
    // A view into `whole`, which must stay alive while `stem` and `rest` are cut down.
    std::u32string_view stem = whole;
    const int number = takeNumberSuffix(stem);
    // Without a clock the whole stem becomes the name part and the number stays 1, since
    // takeNumberSuffix takes nothing off then.
    if (!endsWithClock(stem)) {
        parts.namePart = utf8(whole);
        return parts;
    }
    parts.number = number;
    parts.clock = utf8(stem.substr(stem.size() - 15));
    stem.remove_suffix(16);
    parts.namePart = utf8(stem);
    if (stem == kNobody) {
        parts.kind = HandInNameKind::Nobody;
        return parts;
    }
    std::u32string_view rest = stem;
    // From here an early return still carries clock, number and name part, with kind OtherName;
    // the seat fields are set only once all three numbers and marks are read.
    const std::optional<int> year = takeNumber(rest);
    if (!year || !rest.starts_with(U"年"))
        return parts;
    rest.remove_prefix(1);
    const std::optional<int> group = takeNumber(rest);
    if (!group || !rest.starts_with(U"組"))
        return parts;
    rest.remove_prefix(1);
    const std::optional<int> seat = takeNumber(rest);
    if (!seat || !rest.starts_with(U"番"))
        return parts;
    rest.remove_prefix(1);
    // After 番 comes the end or the "_" of a name, so "3年2組5番山田" stays OtherName.
    if (!rest.empty() && rest.front() != U'_')
        return parts;
    parts.kind = HandInNameKind::Seat;
    parts.year = *year;
    parts.group = *group;
    parts.seat = *seat;
    parts.name = rest.empty() ? std::string() : utf8(rest.substr(1));
    return parts;
}

std::string handInNamePart(std::string_view nameLine) {
    // Cut against an empty tail, so a long line can keep more here than in handInFileName, which
    // leaves room for clock, suffix and extension.
    return utf8(safePart(namedBy(utf32(nameLine)), 0, 0));
}

std::string handInFileName(std::string_view nameLine, std::string_view clockText, std::string_view extension,
                           int number) {
    const std::u32string tail = tailOf(clockText, extension);
    std::string name = utf8(safePart(namedBy(utf32(nameLine)), unitsOf(tail), bytesOf(tail)));
    name += "_";
    name += std::string(clockText);
    // The number goes between clock and extension, where takeNumberSuffix looks for it; 1 or less
    // adds nothing.
    if (number > 1)
        name += "-" + std::to_string(number);
    name += std::string(extension);
    return name;
}

} // namespace pravelo
