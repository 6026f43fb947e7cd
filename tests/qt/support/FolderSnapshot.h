#pragma once

#include <QByteArray>
#include <QString>

#include <map>

namespace pravelo::testing {

// Every file and folder under `folder` by relative path: a file's SHA-256, "<dir>" for a folder.
using FolderSnapshot = std::map<QString, QByteArray>;
FolderSnapshot snapshotFolder(const QString &folder);
// The differences, one per line, for a failure message; empty when equal.
QString describeDifference(const FolderSnapshot &before, const FolderSnapshot &after);

} // namespace pravelo::testing
