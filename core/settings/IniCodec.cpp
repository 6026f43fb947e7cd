#include "settings/IniCodec.h"

#include "base/Cp932.h"
#include "base/Text.h"

namespace pravelo {

namespace {

// Code units are copied as they are, so lone surrogates survive a read and write unchanged.
std::u16string decodeUtf16(std::string_view bytes, bool littleEndian) {
    std::u16string text(bytes.size() / 2, u'\0');
    const auto *data = reinterpret_cast<const unsigned char *>(bytes.data());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned lo = littleEndian ? data[2 * i] : data[2 * i + 1];
        const unsigned hi = littleEndian ? data[2 * i + 1] : data[2 * i];
        text[i] = static_cast<char16_t>(hi << 8 | lo);
    }
    if (bytes.size() % 2 != 0)
        text += u'\uFFFD';
    return text;
}

std::string encodeUtf16(std::u16string_view text, bool littleEndian) {
    std::string bytes;
    bytes.reserve(2 * text.size());
    for (const char16_t c : text) {
        const char lo = static_cast<char>(c & 0xFF);
        const char hi = static_cast<char>(c >> 8);
        bytes += littleEndian ? lo : hi;
        bytes += littleEndian ? hi : lo;
    }
    return bytes;
}

} // namespace

std::u16string IniCodec::decodeLine(std::string_view bytes, IniEncoding encoding) {
    switch (encoding) {
    case IniEncoding::Utf16LeBom:
        return decodeUtf16(bytes, true);
    case IniEncoding::Utf16BeBom:
        return decodeUtf16(bytes, false);
    case IniEncoding::ShiftJis:
        return utf16FromCp932(bytes);
    case IniEncoding::Utf8:
    case IniEncoding::Utf8Bom:
        break;
    }
    // A sequence cut off at the end is an error; a BOM inside the text stays a character.
    if (isValidUtf8(bytes))
        return utf16FromUtf8(bytes);
    return utf16FromCp932(bytes);
}

std::optional<std::string> IniCodec::encodeLine(std::u16string_view text, IniEncoding encoding) {
    switch (encoding) {
    case IniEncoding::Utf16LeBom:
        return encodeUtf16(text, true);
    case IniEncoding::Utf16BeBom:
        return encodeUtf16(text, false);
    case IniEncoding::ShiftJis:
        return cp932FromUtf16(text);
    case IniEncoding::Utf8:
    case IniEncoding::Utf8Bom:
        break;
    }
    // Lone surrogates have no UTF-8 form.
    std::string bytes = utf8FromUtf16(text);
    if (utf16FromUtf8(bytes) != text)
        return std::nullopt;
    return bytes;
}

} // namespace pravelo
