#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace pravelo {

// Text crosses the core as UTF-8; the INI layer counts UTF-16 code units, as the system's profile functions
// do. Bytes that are not valid UTF-8, and lone surrogates, become U+FFFD.
std::u16string utf16FromUtf8(std::string_view utf8);
std::string utf8FromUtf16(std::u16string_view utf16);
bool isValidUtf8(std::string_view bytes);

// Paths are std::filesystem::path; these never go through the system's ANSI code page (which would lose
// Japanese names on Windows).
std::filesystem::path pathFromUtf8(std::string_view utf8);
std::string utf8FromPath(const std::filesystem::path &path);
// The path as the system writes it (backslashes on Windows), for messages.
std::string nativeUtf8(const std::filesystem::path &path);

} // namespace pravelo
