/*
 * Loads the whole file, lets the caller edit it through document(), and writes the result back in
 * one replacement. The constructor splits the original bytes and parses their text; write() joins
 * the edited document with those bytes again. A failed read is only remembered, and surfaces as an
 * exception when write() is called.
 */
#include "settings/IniFile.h"

#include "platform/AppError.h"
#include "platform/AtomicFile.h"
#include "platform/Text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace pravelo {

namespace {
std::string cannotWrite(const std::string &fullPath, const std::string &) {
    return fullPath + " に書き込めません";
}
} // namespace

// m_bytes is built from m_original and m_document from m_bytes, so the members must stay declared
// in this order.
IniFile::IniFile(QString path, QByteArray original, QString readError)
    : m_path(std::move(path)), m_original(std::move(original)), m_readError(std::move(readError)),
      m_bytes(IniBytes::split(m_original)), m_document(IniDocument::parse(m_bytes.text())) {}

IniFile IniFile::read(const QString &path) {
    const QFileInfo info(path);
    if (info.isDir() || !info.exists())
        return IniFile(path, {}, {});
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return IniFile(path, {}, file.errorString());
    QByteArray bytes = file.readAll();
    // readAll() can return part of the file on an error, so those bytes are dropped.
    if (file.error() != QFileDevice::NoError)
        return IniFile(path, {}, file.errorString());
    return IniFile(path, std::move(bytes), {});
}

void IniFile::write() const {
    const QString fullPath = QFileInfo(m_path).absoluteFilePath();
    if (!m_readError.isEmpty())
        throw AppError(
            QStringLiteral("%1 を読み込めません。%2").arg(QDir::toNativeSeparators(fullPath), m_readError));
    // The rename would replace a read-only file too. The platform refuses to write one even for an
    // administrator, so a file without any write bit is refused for root as well.
    const QFileInfo info(fullPath);
    constexpr QFile::Permissions anyWrite = QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther;
    if (info.isDir() || (info.exists() && (!info.isWritable() || !(info.permissions() & anyWrite))))
        throw AppError(cannotWrite(QDir::toNativeSeparators(fullPath).toStdString(), {}));
    const QByteArray bytes = m_bytes.join(m_document);
    // The original bytes go along so that a failed rewrite in place can try to put them back.
    replaceFileContents(
        pathFromUtf8(fullPath.toStdString()), std::string_view(bytes.constData(), std::size_t(bytes.size())),
        std::string_view(m_original.constData(), std::size_t(m_original.size())), cannotWrite);
}

} // namespace pravelo
