#include "settings/IniFile.h"

#include "platform/AppError.h"
#include "platform/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace pravelo {

namespace {
QString cannotWrite(const QString &fullPath, const QString &) {
    return QStringLiteral("%1 に書き込めません").arg(fullPath);
}
} // namespace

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
    // The rename would replace a read-only file too. The platform refuses to write one even for an
    // administrator, so a file without any write bit is refused for root as well.
    const QFileInfo info(fullPath);
    constexpr QFile::Permissions anyWrite = QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther;
    if (info.isDir() || (info.exists() && (!info.isWritable() || !(info.permissions() & anyWrite))))
        throw AppError(cannotWrite(QDir::toNativeSeparators(fullPath), QString()));
    const EncodedIni encoded = IniCodec::encode(m_document.toText(), m_encoding);
    writeFileAtomically(fullPath, reinterpret_cast<const std::uint8_t *>(encoded.bytes.constData()),
                        std::size_t(encoded.bytes.size()), cannotWrite);
}

} // namespace pravelo
