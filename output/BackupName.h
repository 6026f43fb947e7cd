#pragma once

#include <QString>
#include <functional>

namespace pravelo {

// The file name of a backup: the clock text plus ".jpg". An earlier backup is never replaced: while the name
// is taken, "-2", "-3", ... goes before ".jpg".
QString backupFileName(const QString &clockText, const std::function<bool(const QString &fileName)> &taken);

// Creates backupFolder (with any missing parents) and returns the full path of the next free backup name
// there. Whether the folder could be made is not checked here: writing into it then fails with the
// file-creation error, which names the path and the reason.
QString prepareBackupPath(const QString &backupFolder, const QString &clockText);

// The same path without creating anything.
QString nextBackupPath(const QString &backupFolder, const QString &clockText);

} // namespace pravelo
