#pragma once

#include "support/FileBytes.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <filesystem>

namespace pravelo::testing {

// A Qt path as the file system's own bytes.
inline std::filesystem::path localPath(const QString &path) {
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

// A file's whole content, or nothing when it cannot be read.
inline QByteArray readBytes(const QString &path) {
    return QByteArray::fromStdString(readBytes(localPath(path)));
}

} // namespace pravelo::testing
