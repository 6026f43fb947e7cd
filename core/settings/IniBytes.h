#pragma once

#include "settings/IniCodec.h"
#include "settings/IniDocument.h"

#include <string>
#include <string_view>
#include <vector>

namespace pravelo {

// A settings file's bytes cut into lines, each decoded on its own and remembered as read, so that writing
// back gives every line the program did not change its exact old bytes, whatever the encoding, NUL bytes or
// junk in it.
class IniBytes {
public:
    IniBytes() = default;
    static IniBytes split(std::string_view bytes, IniConvention convention = systemIniConvention());

    // The decoded lines with their endings, for IniDocument::parse: its lines are these lines.
    const std::u16string &text() const { return m_text; }
    // How new and edited lines are written.
    IniEncoding encoding() const { return m_encoding; }

    // The file for `document` (parsed from text()): lines it still has from the read as their old bytes, the
    // others encoded. A line the file's encoding cannot carry turns the file into the convention's wide
    // encoding: into UTF-8 with a BOM, where the old lines still keep their bytes (a Shift_JIS line that is
    // also valid UTF-8 then reads differently), or into UTF-16LE with a BOM, where every line is encoded
    // again from its text (bytes no code page could read stay as U+FFFD).
    std::string join(const IniDocument &document) const;

private:
    struct Line {
        std::string content;
        std::string ending;
    };

    std::string m_bom;
    std::vector<Line> m_lines;
    std::string m_tail; // an odd byte after the last UTF-16 code unit
    std::u16string m_text;
    IniEncoding m_encoding = IniEncoding::Utf8;
    IniConvention m_convention = kLinuxIni;
    std::size_t m_width = 1; // bytes per code unit
};

} // namespace pravelo
