#pragma once

// The system's wide strings are UTF-16 (wchar_t is 16 bits on Windows); the core's text is UTF-8.

#include "base/Text.h"

#include <string>
#include <string_view>

namespace pravelo {

static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows' wchar_t holds UTF-16");

inline std::wstring wideFromUtf8(std::string_view utf8) {
    const std::u16string text = utf16FromUtf8(utf8);
    return std::wstring(text.begin(), text.end());
}

inline std::string utf8FromWide(std::wstring_view wide) {
    return utf8FromUtf16(std::u16string_view(reinterpret_cast<const char16_t *>(wide.data()), wide.size()));
}

} // namespace pravelo
