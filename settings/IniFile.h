#pragma once

#include "settings/IniCodec.h"
#include "settings/IniDocument.h"

#include <QString>

namespace pravelo {

// The settings file on disk: read once, edited as text, replaced as a whole.
class IniFile {
public:
    // A missing or unreadable file, or a folder at the path, reads as an empty document: every value takes
    // its default. A new file is written as UTF-8 without a BOM.
    static IniFile read(const QString &path);

    const QString &path() const { return m_path; }
    IniEncoding encoding() const { return m_encoding; }
    const IniDocument &document() const { return m_document; }
    IniDocument &document() { return m_document; }

    // Writes a temporary file beside the old one and renames it over it, so a crash or a full disk never
    // leaves a cut-off file. Throws AppError "<path> に書き込めません" when the file cannot be written.
    void write() const;

private:
    IniFile(QString path, IniDocument document, IniEncoding encoding);

    QString m_path;
    IniDocument m_document;
    IniEncoding m_encoding;
};

} // namespace pravelo
