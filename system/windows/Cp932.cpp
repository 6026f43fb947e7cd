#include "base/Cp932.h"

#include <windows.h>

namespace pravelo {

namespace {

constexpr UINT kCodePage = 932;

// The whole run, or nothing when a byte in it is not part of a character of the table.
std::optional<std::u16string> decodeExactly(std::string_view bytes) {
    const int size = static_cast<int>(bytes.size());
    const int units = MultiByteToWideChar(kCodePage, MB_ERR_INVALID_CHARS, bytes.data(), size, nullptr, 0);
    if (units <= 0)
        return std::nullopt;
    std::u16string text(static_cast<std::size_t>(units), u'\0');
    if (MultiByteToWideChar(kCodePage, MB_ERR_INVALID_CHARS, bytes.data(), size,
                            reinterpret_cast<wchar_t *>(text.data()), units) != units)
        return std::nullopt;
    return text;
}

} // namespace

std::u16string utf16FromCp932(std::string_view bytes) {
    if (bytes.empty())
        return {};
    if (std::optional<std::u16string> text = decodeExactly(bytes))
        return std::move(*text);
    // The system only says that the run has a bad byte, not where: go character by character, and on a bad
    // one give up a single byte, so that the bytes after it read as they would on their own.
    std::u16string text;
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        const bool lead = IsDBCSLeadByteEx(kCodePage, static_cast<BYTE>(bytes[pos]));
        const std::size_t length = lead && pos + 1 < bytes.size() ? 2 : 1;
        if (std::optional<std::u16string> c = decodeExactly(bytes.substr(pos, length))) {
            text += *c;
            pos += length;
        } else {
            text += u'\uFFFD';
            ++pos;
        }
    }
    return text;
}

std::optional<std::string> cp932FromUtf16(std::u16string_view text) {
    if (text.empty())
        return std::string();
    const auto *wide = reinterpret_cast<const wchar_t *>(text.data());
    const int units = static_cast<int>(text.size());
    // Without WC_NO_BEST_FIT_CHARS the system writes a look-alike (U+00E9 as 'e'); with it, a character
    // without a code of its own takes the default character, which the flag reports.
    BOOL usedDefault = FALSE;
    const int size =
        WideCharToMultiByte(kCodePage, WC_NO_BEST_FIT_CHARS, wide, units, nullptr, 0, nullptr, &usedDefault);
    if (size <= 0 || usedDefault)
        return std::nullopt;
    std::string bytes(static_cast<std::size_t>(size), '\0');
    if (WideCharToMultiByte(kCodePage, WC_NO_BEST_FIT_CHARS, wide, units, bytes.data(), size, nullptr,
                            &usedDefault) != size ||
        usedDefault)
        return std::nullopt;
    // The read-back catches a code the table maps one way only.
    if (decodeExactly(bytes) != text)
        return std::nullopt;
    return bytes;
}

} // namespace pravelo
