#pragma once

#include "settings/IniBytes.h"
#include "settings/IniCodec.h"
#include "settings/IniDocument.h"

#include <QString>

namespace pravelo {

// The settings file on disk: read once, edited as text, replaced as a whole. Lines the edit leaves alone
// keep their exact bytes.
class IniFile {
public:
    // A missing or unreadable file, or a folder at the path, reads as an empty document: every value takes
    // its default. A new file is written as UTF-8 without a BOM.
    static IniFile read(const QString &path);

    const QString &path() const { return m_path; }
    IniEncoding encoding() const { return m_bytes.encoding(); }
    const IniDocument &document() const { return m_document; }
    IniDocument &document() { return m_document; }
    // Why a file that exists could not be read; empty when it was read or is missing.
    const QString &readError() const { return m_readError; }

    // Writes a temporary file beside the old one and renames it over it, so a crash or a full disk never
    // leaves a cut-off file; in a folder that takes no new files the file is rewritten in place. Throws
    // AppError "<path> に書き込めません" when the file cannot be written, and "<path> を読み込めません" when
    // it could not be read: what it holds is not known, so it is kept.
    void write() const;

private:
    IniFile(QString path, QByteArray original, QString readError);

    QString m_path;
    QByteArray m_original;
    QString m_readError;
    IniBytes m_bytes;
    IniDocument m_document;
};

} // namespace pravelo
