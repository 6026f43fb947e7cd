#include "settings/IniBytes.h"

#include "base/Text.h"

namespace pravelo {

namespace {

bool isAscii(std::string_view bytes) {
    for (const char c : bytes)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

// The byte offsets of the code unit at `i`: one byte, or two for UTF-16.
struct Units {
    std::string_view bytes;
    std::size_t width;
    bool littleEndian;

    std::size_t count() const { return bytes.size() / width; }
    char16_t at(std::size_t i) const {
        const auto *p = reinterpret_cast<const unsigned char *>(bytes.data()) + i * width;
        if (width == 1)
            return p[0];
        return littleEndian ? char16_t(p[0] | p[1] << 8) : char16_t(p[0] << 8 | p[1]);
    }
};

std::u16string_view endingText(std::string_view ending, std::size_t width) {
    if (ending.empty())
        return {};
    if (ending.size() == 2 * width)
        return u"\r\n";
    // One unit, CR or LF: in UTF-16 one of its two bytes is zero.
    const char c = width == 1 ? ending[0] : char(ending[0] | ending[1]);
    return c == '\r' ? u"\r" : u"\n";
}

} // namespace

IniBytes IniBytes::split(std::string_view all, IniConvention convention) {
    IniBytes file;
    file.m_convention = convention;
    std::size_t width = 1;
    bool littleEndian = true;
    if (all.starts_with(kUtf16LeBom) || all.starts_with(kUtf16BeBom)) {
        littleEndian = all.starts_with(kUtf16LeBom);
        file.m_encoding = littleEndian ? IniEncoding::Utf16LeBom : IniEncoding::Utf16BeBom;
        file.m_bom = all.substr(0, 2);
        file.m_width = width = 2;
    } else if (all.starts_with(kUtf8Bom)) {
        file.m_encoding = IniEncoding::Utf8Bom;
        file.m_bom = kUtf8Bom;
    }
    const std::string_view body = all.substr(file.m_bom.size());

    const Units units{body, width, littleEndian};
    const std::size_t n = units.count();
    std::size_t start = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const char16_t c = units.at(i);
        if (c != u'\r' && c != u'\n')
            continue;
        const std::size_t endingUnits = (c == u'\r' && i + 1 < n && units.at(i + 1) == u'\n') ? 2 : 1;
        file.m_lines.push_back({std::string(body.substr(start * width, (i - start) * width)),
                                std::string(body.substr(i * width, endingUnits * width))});
        i += endingUnits - 1;
        start = i + 1;
    }
    if (start < n)
        file.m_lines.push_back({std::string(body.substr(start * width, (n - start) * width)), std::string()});
    // An odd byte at the end of UTF-16 is no character: it stays out of the text and at the end of the file.
    file.m_tail = body.substr(n * width);

    if (file.m_bom.empty()) {
        // Without a BOM, valid UTF-8 is UTF-8. Otherwise the lines decide by majority: a UTF-8 file with one
        // pasted line in another encoding stays UTF-8, a Shift_JIS file is read as Shift_JIS throughout. A
        // new or plain ASCII file takes what the system's own programs write.
        std::size_t utf8 = 0;
        std::size_t other = 0;
        for (const Line &line : file.m_lines) {
            if (isAscii(line.content))
                continue;
            ++(isValidUtf8(line.content) ? utf8 : other);
        }
        if (utf8 == 0 && other == 0)
            file.m_encoding = convention.plain;
        else
            file.m_encoding = other == 0 || utf8 > other ? IniEncoding::Utf8 : IniEncoding::ShiftJis;
    }

    for (const Line &line : file.m_lines) {
        file.m_text += IniCodec::decodeLine(line.content, file.m_encoding);
        file.m_text += endingText(line.ending, width);
    }
    return file;
}

std::string IniBytes::join(const IniDocument &document) const {
    auto build = [&](IniEncoding encoding, std::string_view bom, bool keepOld) -> std::optional<std::string> {
        std::string out(bom);
        for (const IniDocument::Line &line : document.lines()) {
            const Line *old =
                keepOld && line.origin >= 0 && static_cast<std::size_t>(line.origin) < m_lines.size()
                    ? &m_lines[static_cast<std::size_t>(line.origin)]
                    : nullptr;
            if (old) {
                out += old->content;
            } else if (std::optional<std::string> bytes = IniCodec::encodeLine(line.text, encoding)) {
                out += *bytes;
            } else if (encoding == IniEncoding::ShiftJis) {
                return std::nullopt;
            } else {
                out += utf8FromUtf16(line.text);
            }
            if (old && endingText(old->ending, m_width) == line.ending)
                out += old->ending;
            else
                out += IniCodec::encodeLine(line.ending, encoding).value_or(std::string());
        }
        return keepOld ? out + m_tail : out;
    };
    // Shift_JIS bytes of a new line can happen to be valid UTF-8 and tip the file's reading: such a file,
    // like one Shift_JIS cannot carry, takes the wide encoding.
    const bool utf16 = m_width == 2;
    if (std::optional<std::string> out = build(m_encoding, m_bom, true);
        out && (utf16 || split(*out, m_convention).text() == document.toText()))
        return std::move(*out);
    if (m_convention.wide == IniEncoding::Utf16LeBom)
        return *build(IniEncoding::Utf16LeBom, kUtf16LeBom, false);
    return *build(IniEncoding::Utf8Bom, kUtf8Bom, true);
}

} // namespace pravelo
