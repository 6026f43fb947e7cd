#include "settings/IniFile.h"

#include "platform/AppError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace pravelo {

IniFile::IniFile(QString path, IniDocument document, IniEncoding encoding)
    : m_path(std::move(path)), m_document(std::move(document)), m_encoding(encoding) {}

IniFile IniFile::read(const QString &path) {
    QFile file(path);
    if (QFileInfo(path).isDir() || !file.open(QIODevice::ReadOnly))
        return IniFile(path, IniDocument(), IniEncoding::Utf8);
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return IniFile(path, IniDocument(), IniEncoding::Utf8);
    DecodedIni decoded = IniCodec::decode(bytes);
    return IniFile(path, IniDocument::parse(decoded.text), decoded.encoding);
}

void IniFile::write() const {
    const QString fullPath = QFileInfo(m_path).absoluteFilePath();
    const auto refuse = [&fullPath] {
        throw AppError(QStringLiteral("%1 に書き込めません").arg(QDir::toNativeSeparators(fullPath)));
    };

    // The rename would replace a read-only file too. The platform refuses to write one even for an
    // administrator, so a file without any write bit is refused for root as well.
    const QFileInfo info(fullPath);
    constexpr QFile::Permissions anyWrite = QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther;
    if (info.isDir() || (info.exists() && (!info.isWritable() || !(info.permissions() & anyWrite))))
        refuse();

    const EncodedIni encoded = IniCodec::encode(m_document.toText(), m_encoding);
    QSaveFile file(fullPath);
    file.setDirectWriteFallback(false);
    // Unbuffered: Qt 6.4 loses an error of the buffer flush inside commit() (a full disk then commits an
    // empty file), while a direct write reports it here.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        refuse();
    if (file.write(encoded.bytes) != encoded.bytes.size()) {
        file.cancelWriting();
        refuse();
    }
    if (!file.commit())
        refuse();
}

} // namespace pravelo
