// Any bytes as the settings file: split, parse, read the three values, set new ones, join, read again.
#include "FuzzRequire.h"
#include "base/Text.h"
#include "settings/IniBytes.h"
#include "settings/IniCodec.h"
#include "settings/IniDocument.h"
#include "settings/Settings.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

using namespace pravelo;

namespace {

using fuzz::require;

// A line that may hold one of the three keys, and so may be rewritten.
bool mayBeOurKeyLine(std::u16string_view line) {
    const std::size_t eq = line.find(u'=');
    if (eq == std::u16string_view::npos)
        return false;
    const std::u16string_view key = trimBlanks(line.substr(0, eq));
    return sameIniName(key, kNameKey) || sameIniName(key, kAngleKey) || sameIniName(key, kModeKey);
}

// Lines as bytes, without the BOM, each with its ending: CR, LF or CRLF in the file's code units. An odd byte
// after the last UTF-16 unit is left out.
std::vector<std::string> byteLines(std::string_view all) {
    std::size_t width = 1;
    bool little = true;
    std::size_t skip = 0;
    if (all.starts_with(kUtf16LeBom) || all.starts_with(kUtf16BeBom)) {
        width = 2, little = all.starts_with(kUtf16LeBom), skip = 2;
    } else if (all.starts_with(kUtf8Bom)) {
        skip = kUtf8Bom.size();
    }
    const std::string_view body = all.substr(skip);
    auto unit = [&](std::size_t i) {
        const auto *p = reinterpret_cast<const unsigned char *>(body.data()) + i * width;
        return width == 1 ? unsigned(p[0]) : little ? unsigned(p[0] | p[1] << 8) : unsigned(p[0] << 8 | p[1]);
    };
    std::vector<std::string> lines;
    const std::size_t n = body.size() / width;
    std::size_t start = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (unit(i) != '\r' && unit(i) != '\n')
            continue;
        if (unit(i) == '\r' && i + 1 < n && unit(i + 1) == '\n')
            ++i;
        lines.emplace_back(body.substr(start * width, (i + 1 - start) * width));
        start = i + 1;
    }
    if (start < n)
        lines.emplace_back(body.substr(start * width, (n - start) * width));
    return lines;
}

// The file as the program writes it: every line it does not own keeps its exact bytes, in order, whatever
// the input.
void checkForeignLines(const std::string &bytes, const IniBytes &file, const std::string &out) {
    const std::vector<std::string> oldLines = byteLines(bytes);
    const std::vector<std::string> newLines = byteLines(out);
    const IniDocument original = IniDocument::parse(file.text());
    const std::vector<IniDocument::Line> &parsed = original.lines();
    require(parsed.size() == oldLines.size(), "decoded lines are not the file's lines");
    std::size_t j = 0;
    for (std::size_t i = 0; i < oldLines.size(); ++i) {
        if (mayBeOurKeyLine(parsed[i].text))
            continue;
        // The last line may gain an ending when a line is added after it.
        const std::string &line = oldLines[i];
        while (j < newLines.size() && !newLines[j].starts_with(line))
            ++j;
        require(j < newLines.size(), "a foreign line lost its bytes");
        require(newLines[j] == line || i + 1 == oldLines.size(), "a foreign line's ending changed");
        ++j;
    }

    const bool utf16 = bytes.starts_with(kUtf16LeBom) || bytes.starts_with(kUtf16BeBom);
    if (utf16 && bytes.size() % 2 != 0)
        require(out.ends_with(bytes.back()) && out.size() % 2 != 0,
                "the odd UTF-16 byte did not stay at the end");
}

int intFrom(const uint8_t *data, size_t size, size_t at) {
    uint32_t v = 0;
    for (size_t i = 0; i < 4 && at + i < size; ++i)
        v |= uint32_t(data[at + i]) << (8 * i);
    return static_cast<int>(v);
}

// One input under one system's way of writing settings files.
void checkFile(const uint8_t *data, size_t size, IniConvention convention) {
    const std::string bytes(reinterpret_cast<const char *>(data), size);

    const IniBytes file = IniBytes::split(bytes, convention);
    IniDocument doc = IniDocument::parse(file.text());
    require(doc.toText() == file.text(), "parse then toText changed the text");
    require(file.join(doc) == bytes, "an unchanged document did not give back the file's bytes");
    const StoredSettings before = settingsFromDocument(doc);
    require(utf16FromUtf8(before.nameLine).size() <= kMaxTextValueLength,
            "name line longer than the read limit");

    // New values from the input itself: the name line carries its line breaks and controls.
    const StoredSettings next{utf8FromUtf16(std::u16string_view(file.text()).substr(0, 300)),
                              intFrom(data, size, 0), intFrom(data, size, 4)};
    applySettings(doc, next);
    const std::u16string written = doc.toText();
    const std::string out = file.join(doc);
    // A file that turned into UTF-16 was encoded again line by line; it must read back exactly.
    const bool becameUtf16 = out.starts_with(kUtf16LeBom) && file.encoding() != IniEncoding::Utf16LeBom;
    if (!becameUtf16)
        checkForeignLines(bytes, file, out);

    // The file reads back as written unless it had to become UTF-8 with a BOM, where old Shift_JIS lines that
    // happen to be valid UTF-8 read differently.
    const IniBytes back = IniBytes::split(out, convention);
    if (back.text() != written) {
        require(back.encoding() == IniEncoding::Utf8Bom, "the file reads back differently without a reason");
        return;
    }
    IniDocument reread = IniDocument::parse(back.text());
    const StoredSettings got = settingsFromDocument(reread);
    const std::string expectedName = utf8FromUtf16(
        readProfileText(std::u16string(trimBlanks(IniDocument::mendedValue(utf16FromUtf8(next.nameLine)))),
                        utf16FromUtf8(kDefaultNameLine)));
    require(got.nameLine == expectedName, "name line did not read back");
    require(got.angle == next.angle, "angle did not read back");
    require(got.mode == next.mode, "mode did not read back");

    applySettings(reread, next);
    require(back.join(reread) == out, "writing the same values again changed the file");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    checkFile(data, size, kLinuxIni);
    checkFile(data, size, kWindowsIni);
    return 0;
}
