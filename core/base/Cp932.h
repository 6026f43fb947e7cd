#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pravelo {

// CP932, the Shift_JIS the system writes settings files in on a Japanese desktop, through the system's own
// tables.

// A byte that does not start a character of the table (a stray byte, a lead byte without its trail, an
// unassigned code) becomes U+FFFD and decoding goes on with the next byte; no CP932 code decodes to U+FFFD,
// so a bad byte is never taken for a real character, nor written back as one.
std::u16string utf16FromCp932(std::string_view bytes);

// Empty when a character has no CP932 code of its own: none at all, or one that reads back as another
// character (U+2014 would come back as U+2015).
std::optional<std::string> cp932FromUtf16(std::u16string_view text);

} // namespace pravelo
