#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pravelo {

enum class IniEncoding { Utf8, Utf8Bom, Utf16LeBom, Utf16BeBom, ShiftJis };

inline constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
inline constexpr std::string_view kUtf16LeBom = "\xFF\xFE";
inline constexpr std::string_view kUtf16BeBom = "\xFE\xFF";

// How a system's own programs write settings files: `plain` for a new file (or one with nothing beyond ASCII
// yet), `wide` for a file whose encoding cannot carry a character. Linux desktops write UTF-8; Windows'
// profile functions write the ANSI code page and turn to UTF-16LE with a BOM.
struct IniConvention {
    IniEncoding plain;
    IniEncoding wide;
};
inline constexpr IniConvention kLinuxIni{IniEncoding::Utf8, IniEncoding::Utf8Bom};
inline constexpr IniConvention kWindowsIni{IniEncoding::ShiftJis, IniEncoding::Utf16LeBom};
// This system's, from its back end.
IniConvention systemIniConvention();

// One line of a settings file, bytes to text and back, in the encoding the file came in. Shift_JIS is CP932,
// the code page the system writes on a Japanese desktop.
class IniCodec {
public:
    // The line without its BOM or ending. UTF-8 (with or without a BOM) falls back to Shift_JIS for a line
    // that is not valid UTF-8, so a pasted line in the other encoding still reads. Bytes that cannot be
    // decoded become U+FFFD, and so does an odd byte at the end of UTF-16.
    static std::u16string decodeLine(std::string_view bytes, IniEncoding encoding);
    // Empty when the encoding cannot carry the text exactly.
    static std::optional<std::string> encodeLine(std::u16string_view text, IniEncoding encoding);
};

} // namespace pravelo
