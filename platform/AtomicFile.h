#pragma once

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace pravelo {

// The message of a failed write, from the file's full native path and the system's reason.
using WriteFailureText = QString (*)(const QString &fullPath, const QString &reason);

// "ファイル <path> を作成できません。<reason>", the message of a file that cannot be created.
QString fileCreationFailure(const QString &fullPath, const QString &reason);

// Writes data to path through a temporary file in the same folder that is flushed to disk and then renamed
// over path, and then flushes the folder so that the new name is on disk too; a file it replaces keeps its
// permissions. On any failure the temporary file is removed, path is left as it was, and AppError is raised
// with the text `describe` makes.
void writeFileAtomically(const QString &path, const std::uint8_t *data, std::size_t size,
                         WriteFailureText describe = fileCreationFailure);

// The same in two steps: the temporary file is opened as soon as the path is known, before the data is ready,
// so that the write can begin at once when it is. A failure to open is raised by commit(), with the reason
// of a fresh attempt made then. Destroyed without a commit, it removes the temporary file.
class AtomicFile {
public:
    explicit AtomicFile(const QString &path);
    ~AtomicFile();
    AtomicFile(const AtomicFile &) = delete;
    AtomicFile &operator=(const AtomicFile &) = delete;

    const QString &path() const { return m_path; }
    // Writes bytes of the coming contents at `offset` ahead of commit(), and has the system start putting
    // them on disk, so that commit() has less left to wait for. Runs of bytes must follow each other, and
    // commit() must be given the same bytes there. A failure is raised by commit().
    void writeAhead(std::size_t offset, const std::uint8_t *data, std::size_t size);
    void commit(const std::uint8_t *data, std::size_t size, WriteFailureText describe = fileCreationFailure);

private:
    class TemporaryFile;
    QString m_path;
    QString m_target;
    std::unique_ptr<TemporaryFile> m_file;
    std::size_t m_aheadStart = 0;
    std::size_t m_aheadEnd = 0;
    int m_aheadError = 0;
};

// As writeFileAtomically; but when the folder refuses the temporary file (a read-only folder holding a
// writable file) the existing file is overwritten in place. Should that fail half-way, `previous` (what the
// file held) is written back before the error is raised.
void replaceFileContents(const QString &path, const QByteArray &data, const QByteArray &previous,
                         WriteFailureText describe);
// TRANSITION: the same in the core's UTF-8 text, for settings/, until this header speaks it throughout.
using WriteFailureUtf8 = std::string (*)(const std::string &fullPath, const std::string &reason);
void replaceFileContents(const std::filesystem::path &path, const std::string &data,
                         const std::string &previous, WriteFailureUtf8 describe);

// Flushes a folder's entries to disk; AppError with the system's reason when that fails. A file system that
// cannot flush folders, or a folder the user may not open for reading, is left as it is.
void syncFolder(const QString &folder);

} // namespace pravelo
