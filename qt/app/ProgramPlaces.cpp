/*
 * Decides where settings and backups live by testing what the user can really write. The program
 * folder is preferred; otherwise backups go under the pictures folder, and settings stay in the
 * prepared file if that is writable or move to the configuration folder, seeded from the prepared
 * file. A failed seeding is returned as text in the result, not raised.
 */
#include "qt/app/ProgramPlaces.h"

#include "platform/AppError.h"
#include "platform/AtomicFile.h"
#include "settings/Settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStandardPaths>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace pravelo {

namespace {

bool canWriteFile(const QString &path) {
    // Refuses folders and missing files; a FIFO would also make the open below wait for a reader.
    if (!QFileInfo(path).isFile())
        return false;
    // Opening for writing changes nothing as long as nothing is written.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

QString copyFailure(const QString &from, const QString &to, const QString &reason) {
    // One arg() call fills all three places in a single pass, so a "%2" inside a path is not taken
    // for a placeholder.
    return QStringLiteral("設定ファイル %1 を %2 にコピーできません。%3")
        .arg(QDir::toNativeSeparators(from), QDir::toNativeSeparators(to), reason);
}

// The prepared file becomes the user's own; an existing own file is never replaced.
QString seedSettings(const QString &prepared, const QString &own) {
    // Nothing to copy is no failure: the empty text returned here means the same as success.
    if (QFileInfo::exists(own) || !QFileInfo(prepared).isFile())
        return {};
    QFile source(prepared);
    if (!source.open(QIODevice::ReadOnly))
        return copyFailure(prepared, own, source.errorString());
    const QByteArray bytes = source.readAll();
    // readAll() returns what it got before an error, so only this check keeps a truncated copy
    // from being written.
    if (source.error() != QFileDevice::NoError)
        return copyFailure(prepared, own, source.errorString());
    // The error becomes text so that the caller still gets its chosen places.
    try {
        writeFileAtomically(own, reinterpret_cast<const std::uint8_t *>(bytes.constData()),
                            std::size_t(bytes.size()));
    } catch (const AppError &error) {
        return QString::fromStdString(error.message());
    }
    return {};
}

} // namespace

// Creates and removes a real file, since permission bits alone do not tell of a read-only mount,
// for example.
bool canCreateFilesIn(const QString &folder) {
    for (int attempt = 0; attempt < 10; ++attempt) {
        const QString name = QStringLiteral(".pravelo-probe.%1")
                                 .arg(QRandomGenerator::system()->generate(), 8, 16, QLatin1Char('0'));
        const QByteArray path = QFile::encodeName(QDir(folder).filePath(name));
        // O_EXCL makes the open fail on an existing name, so the unlink below removes only the
        // probe's own file.
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::close(fd);
            ::unlink(path.constData());
            return true;
        }
        // Only a name already taken is worth another random one; any other error is the folder's
        // answer.
        if (errno != EEXIST)
            return false;
    }
    return false;
}

// Needs the application object to exist, as the program folder is asked of it.
PlaceCandidates standardPlaceCandidates() {
    return {QCoreApplication::applicationDirPath(),
            QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation),
            QStandardPaths::writableLocation(QStandardPaths::PicturesLocation)};
}

ProgramPlaces chooseProgramPlaces(const PlaceCandidates &candidates) {
    const QDir program(candidates.programFolder);
    const QString prepared = program.filePath(QString::fromUtf8(kSettingsFileName));
    // New files can be made here, which the temporary file of an atomic write needs too.
    if (canCreateFilesIn(candidates.programFolder))
        return {prepared, program.filePath(QStringLiteral("BACKUP")), {}};

    ProgramPlaces places;
    places.backupFolder = QDir(candidates.picturesFolder).filePath(QStringLiteral("Pravelo/BACKUP"));
    // The folder takes no new files but the settings file is writable, a case
    // replaceFileContents() handles by overwriting in place.
    if (canWriteFile(prepared)) {
        places.settingsFile = prepared;
        return places;
    }
    places.settingsFile = QDir(candidates.configFolder).filePath(QString::fromUtf8(kSettingsFileName));
    // The writes replace a file in it and do not make folders; should this fail, the first write says so.
    QDir().mkpath(candidates.configFolder);
    // Comes after mkpath(), because the copy's temporary file is made in that same folder.
    places.problem = seedSettings(prepared, places.settingsFile);
    return places;
}

} // namespace pravelo
