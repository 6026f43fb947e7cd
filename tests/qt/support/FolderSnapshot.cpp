/*
 * Records a folder tree as a map from relative path to content hash, and turns two such maps into
 * readable lines. Take one snapshot before an action and one after; equal maps mean the same names
 * with the same contents, as times and permissions are not recorded.
 */
#include "qt/support/FolderSnapshot.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>

namespace pravelo::testing {

FolderSnapshot snapshotFolder(const QString &folder) {
    FolderSnapshot snapshot;
    const QDir base(folder);
    // Without Hidden and System, changes to dot files or special entries would go unnoticed.
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString name = base.relativeFilePath(path);
        if (it.fileInfo().isDir()) {
            snapshot[name] = "<dir>";
            continue;
        }
        QFile file(path);
        QCryptographicHash hash(QCryptographicHash::Sha256);
        // An unreadable file keeps its entry, so losing access shows as changed, not lost.
        snapshot[name] = file.open(QIODevice::ReadOnly) && hash.addData(&file) ? hash.result().toHex()
                                                                               : QByteArray("<unreadable>");
    }
    return snapshot;
}

// A rename from a to b gives "lost: a" and then "new: b", as entries are matched by name alone.
QString describeDifference(const FolderSnapshot &before, const FolderSnapshot &after) {
    QString out;
    for (const auto &[name, sum] : before) {
        const auto found = after.find(name);
        if (found == after.end())
            out += QStringLiteral("lost: %1\n").arg(name);
        else if (found->second != sum)
            out += QStringLiteral("changed: %1\n").arg(name);
    }
    for (const auto &[name, sum] : after)
        if (!before.count(name))
            out += QStringLiteral("new: %1\n").arg(name);
    return out;
}

} // namespace pravelo::testing
