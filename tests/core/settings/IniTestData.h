#pragma once

#include "base/Text.h"
#include "settings/IniCodec.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <system_error>

namespace pravelo::test {

inline std::filesystem::path iniFixturePath(std::string_view name) {
    return pathFromUtf8(PRAVELO_TEST_DATA_DIR "/ini") / pathFromUtf8(name);
}

// A file's whole content, or nothing when it cannot be read.
inline std::string readBytes(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces a file's content; false when it could not be written in full.
inline bool writeBytes(const std::filesystem::path &path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    return !out.fail();
}

// A fresh folder of the test's own, removed with everything in it at the end, read-only entries too.
class TemporaryFolder {
public:
    TemporaryFolder() {
        std::random_device random;
        const std::filesystem::path base = std::filesystem::temp_directory_path();
        for (int attempt = 0; attempt < 100 && m_path.empty(); ++attempt) {
            const std::filesystem::path candidate = base / ("pravelo-test-" + std::to_string(random()));
            if (std::filesystem::create_directory(candidate))
                m_path = std::filesystem::canonical(candidate);
        }
    }
    ~TemporaryFolder() {
        std::error_code error;
        for (auto it = std::filesystem::recursive_directory_iterator(m_path, error);
             !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error))
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, error);
        std::filesystem::remove_all(m_path, error);
    }
    TemporaryFolder(const TemporaryFolder &) = delete;
    TemporaryFolder &operator=(const TemporaryFolder &) = delete;

    // Canonical, so that it compares with what the system reports (the working folder, full paths).
    const std::filesystem::path &path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

// The encoding fixtures: each holds fixtureText() with these line ends.
struct EncodingFixture {
    const char *file;
    IniEncoding encoding;
    bool crlf;
};
inline constexpr EncodingFixture kEncodingFixtures[] = {
    {"utf8-lf.ini", IniEncoding::Utf8, false},
    {"utf8-bom-crlf.ini", IniEncoding::Utf8Bom, true},
    {"utf16le-bom.ini", IniEncoding::Utf16LeBom, true},
    {"shift_jis.ini", IniEncoding::ShiftJis, true},
};

inline std::u16string replaceAll(std::u16string text, std::u16string_view from, std::u16string_view to) {
    for (std::size_t at = text.find(from); at != std::u16string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// The text every encoding fixture holds.
inline std::u16string fixtureText(bool crlf = false) {
    const std::u16string text = u"; Quorvast settings ①～ edited by hand\n"
                                u"[氏名セクション]\n"
                                u"氏名文字 = (1)年(2)組(3)番 氏名(山田 太郎)\n"
                                u"\n"
                                u"[rote]\n"
                                u"# kept comment\n"
                                u"kaiten=0x5A\n"
                                u"[other]\n"
                                u"key = value ; not ours\n"
                                u"[modo]\n"
                                u"outModo=3\n";
    return crlf ? replaceAll(text, u"\n", u"\r\n") : text;
}

// A whole file holding `text` in `encoding`: its BOM, then every line encoded. Empty when the encoding
// cannot carry the text.
inline std::optional<std::string> fileBytes(std::u16string_view text, IniEncoding encoding) {
    std::optional<std::string> body = IniCodec::encodeLine(text, encoding);
    if (!body)
        return std::nullopt;
    switch (encoding) {
    case IniEncoding::Utf8Bom:
        return std::string(kUtf8Bom) + *body;
    case IniEncoding::Utf16LeBom:
        return std::string(kUtf16LeBom) + *body;
    case IniEncoding::Utf16BeBom:
        return std::string(kUtf16BeBom) + *body;
    case IniEncoding::Utf8:
    case IniEncoding::ShiftJis:
        break;
    }
    return body;
}

} // namespace pravelo::test
