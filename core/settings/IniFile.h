#pragma once

#include "settings/IniBytes.h"
#include "settings/IniCodec.h"
#include "settings/IniDocument.h"

#include <filesystem>
#include <string>

namespace pravelo {

// The settings file on disk: read once, edited as text, replaced as a whole. Lines the edit leaves alone
// keep their exact bytes.
class IniFile {
public:
    // A missing or unreadable file, or a folder at the path, reads as an empty document: every value takes
    // its default. A new file is written as UTF-8 without a BOM.
    static IniFile read(const std::filesystem::path &path);

    const std::filesystem::path &path() const { return m_path; }
    IniEncoding encoding() const { return m_bytes.encoding(); }
    const IniDocument &document() const { return m_document; }
    IniDocument &document() { return m_document; }
    // Why a file that exists could not be read (UTF-8); empty when it was read or is missing.
    const std::string &readError() const { return m_readError; }

    // Writes a temporary file beside the old one and renames it over it, so a crash or a full disk never
    // leaves a cut-off file; in a folder that takes no new files the file is rewritten in place. Throws
    // AppError "<path> に書き込めません" when the file cannot be written, and "<path> を読み込めません" when
    // it could not be read: what it holds is not known, so it is kept.
    void write() const;

private:
    IniFile(std::filesystem::path path, std::string original, std::string readError);

    std::filesystem::path m_path;
    std::string m_original;
    std::string m_readError;
    IniBytes m_bytes;
    IniDocument m_document;
};

} // namespace pravelo
