/*
 * Converts text between UTF-8, UTF-16 and filesystem paths. Both UTF directions go through single
 * code points: nextCodePoint reads one from UTF-8 and appendUtf8 writes one, with surrogate pairs
 * split or joined in between. Malformed input doesn't stop a conversion; isValidUtf8 runs the same
 * decoder to report it instead.
 */
#include "base/Text.h"

#include <cstdint>

namespace pravelo {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// The next code point of `in` at `pos`, advancing pos; kReplacement for a malformed sequence (one byte
// consumed), so that a stream of junk gives one U+FFFD per bad byte.
char32_t nextCodePoint(std::string_view in, std::size_t &pos, bool &valid) {
    const auto byte = [&](std::size_t i) { return std::uint8_t(in[i]); };
    const std::uint8_t b0 = byte(pos);
    if (b0 < 0x80) {
        ++pos;
        return b0;
    }
    int length = 0;
    char32_t cp = 0;
    // The smallest code point that needs this length. Anything lower is an overlong form: C0 80
    // decodes to 0, below 0x80, and is refused.
    char32_t minimum = 0;
    if ((b0 & 0xE0) == 0xC0) {
        length = 2, cp = b0 & 0x1F, minimum = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        length = 3, cp = b0 & 0x0F, minimum = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        length = 4, cp = b0 & 0x07, minimum = 0x10000;
    } else {
        ++pos;
        valid = false;
        return kReplacement;
    }
    // A sequence cut off by the end of the text; checked before the loop so that it can't read
    // past the end.
    if (pos + length > in.size()) {
        ++pos;
        valid = false;
        return kReplacement;
    }
    for (int i = 1; i < length; ++i) {
        const std::uint8_t b = byte(pos + i);
        if ((b & 0xC0) != 0x80) {
            // Only the lead byte is skipped, so good text behind it survives: E3 41 42 gives
            // U+FFFD, then "A" and "B".
            ++pos;
            valid = false;
            return kReplacement;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    // Surrogate values belong to UTF-16 alone, and 0x10FFFF is the last code point.
    if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++pos;
        valid = false;
        return kReplacement;
    }
    pos += length;
    return cp;
}

void appendUtf8(std::string &out, char32_t cp) {
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

} // namespace

std::u16string utf16FromUtf8(std::string_view utf8) {
    std::u16string out;
    // Enough for any input: a UTF-8 sequence never has fewer bytes than UTF-16 units, four bytes
    // giving two.
    out.reserve(utf8.size());
    bool valid = true;
    for (std::size_t pos = 0; pos < utf8.size();) {
        const char32_t cp = nextCodePoint(utf8, pos, valid);
        if (cp >= 0x10000) {
            // The 20 bits above 0x10000 are split in halves: U+1F600 leaves 0xF600, which gives
            // D83D and DE00.
            out += char16_t(0xD800 + ((cp - 0x10000) >> 10));
            out += char16_t(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            out += char16_t(cp);
        }
    }
    return out;
}

std::string utf8FromUtf16(std::u16string_view utf16) {
    std::string out;
    // One unit needs at most three bytes; a surrogate pair needs four for its two units.
    out.reserve(utf16.size() * 3);
    for (std::size_t i = 0; i < utf16.size(); ++i) {
        const char16_t u = utf16[i];
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
            utf16[i + 1] <= 0xDFFF) {
            appendUtf8(out, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(utf16[i + 1]) - 0xDC00));
            // The low half went into the pair just written and must not be read again as a lone
            // surrogate.
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            appendUtf8(out, kReplacement);
        } else {
            appendUtf8(out, u);
        }
    }
    return out;
}

bool isValidUtf8(std::string_view bytes) {
    bool valid = true;
    // The decoder only ever clears the flag, so the loop ends at the first bad sequence; empty
    // text is valid.
    for (std::size_t pos = 0; pos < bytes.size() && valid;)
        nextCodePoint(bytes, pos, valid);
    return valid;
}

std::filesystem::path pathFromUtf8(std::string_view utf8) {
    return std::filesystem::path(std::u8string(reinterpret_cast<const char8_t *>(utf8.data()), utf8.size()));
}

std::string utf8FromPath(const std::filesystem::path &path) {
    const std::u8string text = path.u8string();
    return std::string(reinterpret_cast<const char *>(text.data()), text.size());
}

std::string nativeUtf8(const std::filesystem::path &path) {
    // make_preferred changes a path in place, so it works on a copy.
    return utf8FromPath(std::filesystem::path(path).make_preferred());
}

} // namespace pravelo
