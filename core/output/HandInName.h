#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pravelo {

// The file name (UTF-8) a picture is handed in under, from the name line as it was at the press and the clock
// text ("yyyymmdd-hhnnss"); `extension` is ".png" or ".jpg", and a `number` above 1 (the name was taken) goes
// before it as "-2", "-3", ...
//
// A line that still has the template's shape, "(A)年(B)組(C)番 氏名(D)" with blanks anywhere and either width
// of parentheses, gives "A年B組C番_D_<clock>" with full-width digits made plain; the untouched template
// names nobody and gives "無記名_<clock>", as a blank line does. Any other line is used whole.
//
// One rule for every system, since a Linux machine's share is often a Windows server's: \ / : * ? " < > |
// become their full-width forms, control characters "_", leading and trailing blanks and dots go, a
// reserved device name (CON, PRN, AUX, NUL, COM1-9, LPT1-9, in any case, also before a dot) gets "_" in
// front, and the name is cut, between characters, so that with a suffix up to "-999" it fits 255 UTF-16 units
// (Windows, SMB) and 255 UTF-8 bytes (Linux file systems). It never holds a separator, so it stays inside its
// folder.
std::string handInFileName(std::string_view nameLine, std::string_view clockText, std::string_view extension,
                           int number = 1);

// What a name line names, made safe as above, before the clock text is added: "3年2組5番_山田 太郎".
std::string handInNamePart(std::string_view nameLine);

// `stem` made safe by the same character rule (empty: "無記名") and cut so that with `tail` it fits the same
// limits; then `tail`, which the caller has made safe. For files the program names from outside text.
std::string safeFileName(std::string_view stem, std::string_view tail);

// True for a .png, .jpg or .jpeg file name (any case) with something before the extension.
bool isPictureFileName(std::string_view fileName);

// What a picture's file name says, read back by the rule above.
enum class HandInNameKind {
    Seat,      // "A年B組C番_D_<clock>[-n].ext", or "A年B組C番_<clock>[-n].ext" without a name
    Nobody,    // "無記名_<clock>[-n].ext"
    OtherName, // a line of another shape used whole, or a picture the rule did not name at all
};

struct HandInFileNameParts {
    HandInNameKind kind = HandInNameKind::OtherName;
    // Seat: the numbers, full-width digits read as plain ones.
    int year = 0;
    int group = 0;
    int seat = 0;
    std::string name; // Seat: D, possibly empty
    std::string namePart; // everything before "_<clock>" ("3年2組5番_山田", "無記名"); the stem without one
    std::string clock; // "yyyymmdd-hhnnss", a real date and time; empty when the name has none
    int number = 1;    // the "-n" of a name that was taken
    std::string extension;

    friend bool operator==(const HandInFileNameParts &, const HandInFileNameParts &) = default;
};

// None for a name that is not a picture's (isPictureFileName).
std::optional<HandInFileNameParts> readHandInFileName(std::string_view fileName);

} // namespace pravelo
