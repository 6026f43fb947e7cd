/*
 * Finds a free file name for a backup by trying the plain clock text first and then numbered
 * variants. The naming loop knows nothing of the disk: nextBackupPath passes it the test for names
 * in use.
 */
#include "output/BackupName.h"

#include <QDir>
#include <QFileInfo>

namespace pravelo {

QString backupFileName(const QString &clockText, const std::function<bool(const QString &fileName)> &taken) {
    const QString extension = QStringLiteral(".jpg");
    QString name = clockText + extension;
    // Counting starts at 2 because the plain name is the first: "a.jpg", "a-2.jpg", "a-3.jpg".
    for (int n = 2; taken(name); ++n)
        name = clockText + QLatin1Char('-') + QString::number(n) + extension;
    return name;
}

QString prepareBackupPath(const QString &backupFolder, const QString &clockText) {
    QDir(backupFolder).mkpath(QStringLiteral("."));
    return nextBackupPath(backupFolder, clockText);
}

QString nextBackupPath(const QString &backupFolder, const QString &clockText) {
    const QDir folder(backupFolder);
    const QString name = backupFileName(clockText, [&folder](const QString &fileName) {
        // A dangling link still holds the name: writing there would replace the link.
        const QFileInfo info(folder.filePath(fileName));
        return info.exists() || info.isSymLink();
    });
    return folder.filePath(name);
}

} // namespace pravelo
