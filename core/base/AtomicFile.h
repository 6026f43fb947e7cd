#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace pravelo {

// The message of a failed write, from the file's full native path and the system's reason (UTF-8).
using WriteFailureText = std::string (*)(const std::string &fullPath, const std::string &reason);

// "ファイル <path> を作成できません。<reason>", the message of a file that cannot be created.
std::string fileCreationFailure(const std::string &fullPath, const std::string &reason);

// Writes data to path through a temporary file in the same folder that is flushed to disk and then renamed
// over path, and then flushes the folder so that the new name is on disk too; a file it replaces keeps its
// permissions. On any failure path is left as it was and AppError is raised with the text `describe` makes;
// the temporary file is removed, except where another program holds path past the retries of the rename
// (Windows): then the new bytes stay beside it ("name (2).ext"), and the message ends by naming that file.
void writeFileAtomically(const std::filesystem::path &path, const std::uint8_t *data, std::size_t size,
                         WriteFailureText describe = fileCreationFailure);

// The same in two steps: the temporary file is opened as soon as the path is known, before the data is ready,
// so that the write can begin at once when it is. A failure to open is raised by commit(), with the reason
// of a fresh attempt made then. Destroyed without a commit, it removes the temporary file.
class AtomicFile {
public:
    explicit AtomicFile(std::filesystem::path path);
    ~AtomicFile();
    AtomicFile(const AtomicFile &) = delete;
    AtomicFile &operator=(const AtomicFile &) = delete;

    const std::filesystem::path &path() const { return m_path; }
    // Writes bytes of the coming contents at `offset` ahead of commit(), and has the system start putting
    // them on disk, so that commit() has less left to wait for. Runs of bytes must follow each other, and
    // commit() must be given the same bytes there. A failure is raised by commit().
    void writeAhead(std::size_t offset, const std::uint8_t *data, std::size_t size);
    void commit(const std::uint8_t *data, std::size_t size, WriteFailureText describe = fileCreationFailure);

private:
    class TemporaryFile;
    std::filesystem::path m_path;
    std::filesystem::path m_target;
    std::unique_ptr<TemporaryFile> m_file;
    std::size_t m_aheadStart = 0;
    std::size_t m_aheadEnd = 0;
    unsigned long m_aheadError = 0; // the system's error code
};

// A new file in a folder that others write into too (a class's hand-in folder on a share): written whole
// under a temporary name in that folder (a dot name, hidden on Windows), flushed, and only then given the
// first free name without replacing any file; another machine taking a name at the same moment makes this one
// move on to the next. Destroyed before publish(), it removes the temporary file.
class NewFile {
public:
    // Creates the temporary file; AppError with the text `describe` makes when the folder refuses it.
    explicit NewFile(const std::filesystem::path &folder, WriteFailureText describe = fileCreationFailure);
    ~NewFile();
    NewFile(const NewFile &) = delete;
    NewFile &operator=(const NewFile &) = delete;

    const std::filesystem::path &temporaryPath() const { return m_temporary; }
    // Writes the whole contents, flushes them to disk and closes the file; AppError on failure.
    void write(const std::uint8_t *data, std::size_t size);
    // Renames the written file to the first of nameFor(1), nameFor(2), ... (file names, UTF-8) that no file
    // has, and flushes the folder; the full path taken. AppError on any other failure than a name taken.
    std::filesystem::path publish(const std::function<std::string(int number)> &nameFor);
    // Leaves the temporary file as it is, for a later look at whether a failed publish() renamed it after
    // all.
    void leave() { m_left = true; }

private:
    std::filesystem::path m_folder;
    std::filesystem::path m_temporary;
    WriteFailureText m_describe;
    std::intptr_t m_handle = -1; // the system's descriptor or handle while open
    bool m_published = false;
    bool m_left = false;
};

// As writeFileAtomically; but when the folder refuses the temporary file (a read-only folder holding a
// writable file) the existing file is overwritten in place. Should that fail half-way, `previous` (what the
// file held) is written back before the error is raised. Nothing is kept beside a held file: the caller still
// has the data and writes it again later.
void replaceFileContents(const std::filesystem::path &path, std::string_view data, std::string_view previous,
                         WriteFailureText describe);

} // namespace pravelo
