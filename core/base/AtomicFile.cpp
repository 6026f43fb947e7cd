#include "base/AtomicFile.h"

#include "base/AppError.h"
#include "base/FileCalls.h"
#include "base/Text.h"

#include <algorithm>
#include <cstdio>
#include <random>
#include <string_view>
#include <system_error>
#include <utility>

// The writer's bookkeeping, once for every system; the system calls are behind base/FileCalls.h.
namespace pravelo {

namespace fc = filecalls;

std::string fileCreationFailure(const std::string &fullPath, const std::string &reason) {
    return "ファイル " + fullPath + " を作成できません。" + reason;
}

void writeFileAtomically(const std::filesystem::path &path, const std::uint8_t *data, std::size_t size,
                         WriteFailureText describe) {
    AtomicFile(path).commit(data, size, describe);
}

namespace {

// The full path as the user knows it: absolute, without "." and "..", no separator at the end.
std::filesystem::path fullPath(const std::filesystem::path &path) {
    std::error_code ignored;
    std::filesystem::path full = std::filesystem::absolute(path, ignored).lexically_normal();
    if (!full.has_filename() && full.has_relative_path())
        full = full.parent_path();
    return full;
}

[[noreturn]] void fail(WriteFailureText describe, const std::filesystem::path &path, fc::Error error) {
    throw AppError(describe(nativeUtf8(fullPath(path)), fc::reasonText(error)));
}

// The same, for a write whose new bytes were kept under another name.
[[noreturn]] void failKept(WriteFailureText describe, const std::filesystem::path &path, fc::Error error,
                           const std::filesystem::path &kept) {
    throw AppError(describe(nativeUtf8(fullPath(path)), fc::reasonText(error)) + "新しい内容は " +
                   nativeUtf8(fullPath(kept)) + " に保存しました。");
}

// The temporary name beside `target`: ".<name>.<8 hex>.tmp".
std::filesystem::path temporaryNameFor(const std::filesystem::path &target, unsigned random) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, ".%08x.tmp", random);
    std::filesystem::path name(".");
    name += target.filename();
    name += std::string(suffix);
    return target.parent_path() / name;
}

// Owns the temporary file until it has been renamed; removes it on every other way out.
class TemporaryFile {
public:
    explicit TemporaryFile(const std::filesystem::path &target) {
        std::random_device entropy;
        for (int attempt = 0; attempt < 100; ++attempt) {
            m_path = temporaryNameFor(target, unsigned(entropy()));
            m_error = fc::createNew(m_path, false, m_handle);
            m_created = m_error == 0;
            if (m_created || !fc::nameTaken(m_error))
                break;
        }
    }
    ~TemporaryFile() {
        if (m_handle != fc::kNoHandle)
            fc::close(m_handle);
        // Only a file this object made: after a failed open the name may be someone else's.
        if (m_created && !m_renamed)
            fc::remove(m_path);
    }
    TemporaryFile(const TemporaryFile &) = delete;
    TemporaryFile &operator=(const TemporaryFile &) = delete;

    bool isOpen() const { return m_handle != fc::kNoHandle; }
    fc::Error openError() const { return m_error; }
    fc::Handle handle() const { return m_handle; }
    fc::Error close() { return fc::close(std::exchange(m_handle, fc::kNoHandle)); }
    fc::Error renameTo(const std::filesystem::path &target) {
        const fc::Error error = fc::replace(m_path, target);
        m_renamed = error == 0;
        return error;
    }
    // After a failed rename: the written file stays, under the first free name of the form "name (2).jpg"
    // beside the target, or under its own when none is free. Its path.
    std::filesystem::path keepBeside(const std::filesystem::path &target) {
        m_renamed = true;
        for (int number = 2; number < 100; ++number) {
            std::filesystem::path name = target.stem();
            name += " (" + std::to_string(number) + ")";
            name += target.extension();
            const std::filesystem::path kept = target.parent_path() / name;
            // No replacing: a file of that name is someone's.
            const fc::Error error = fc::renameWithoutReplacing(m_path, kept);
            if (error == 0)
                return kept;
            if (!fc::nameTaken(error))
                break;
        }
        return m_path;
    }

private:
    std::filesystem::path m_path;
    fc::Handle m_handle = fc::kNoHandle;
    fc::Error m_error = 0;
    bool m_created = false;
    bool m_renamed = false;
};

// Where a write through a temporary file stopped.
struct Failure {
    fc::Error error = 0;
    bool atTemporaryFile = false; // the folder refused the temporary file
    bool atRename = false;        // the file was written whole, but not renamed over the target
};

// Bytes aheadStart .. aheadEnd - 1 are in the file already.
Failure writeThroughTemporary(TemporaryFile &file, const std::filesystem::path &target,
                              const std::uint8_t *data, std::size_t size, std::size_t aheadStart = 0,
                              std::size_t aheadEnd = 0) {
    if (!file.isOpen())
        return {file.openError(), true};
    if (aheadEnd > size) {
        if (const fc::Error error = fc::truncate(file.handle(), size); error != 0)
            return {error};
    }
    aheadStart = std::min(aheadStart, size);
    aheadEnd = std::clamp(aheadEnd, aheadStart, size);
    if (const fc::Error error = fc::writeAt(file.handle(), data, aheadStart, 0); error != 0)
        return {error};
    if (const fc::Error error = fc::writeAt(file.handle(), data + aheadEnd, size - aheadEnd, aheadEnd);
        error != 0)
        return {error};
    if (const fc::Error error = fc::takeOverAttributes(file.handle(), target); error != 0)
        return {error};
    // A full disk or a failing device may only show here.
    if (const fc::Error error = fc::flush(file.handle()); error != 0)
        return {error};
    if (const fc::Error error = file.close(); error != 0)
        return {error};
    if (const fc::Error error = fc::refusalToReplace(target); error != 0)
        return {error};
    if (const fc::Error error = file.renameTo(target); error != 0)
        return {error, false, true};
    // The new name is not on disk until the folder entry is.
    return {fc::flushFolder(fullPath(target).parent_path())};
}

// The file's own bytes replaced, for a folder that takes no new names; 0 or the system's error.
fc::Error overwriteInPlace(const std::filesystem::path &target, std::string_view data,
                           std::string_view previous) {
    if (const fc::Error error = fc::refusalToReplace(target); error != 0)
        return error;
    fc::Handle file = fc::kNoHandle;
    if (const fc::Error error = fc::openExisting(target, file); error != 0)
        return error;
    const auto bytes = [](std::string_view text) {
        return reinterpret_cast<const std::uint8_t *>(text.data());
    };
    fc::Error error = fc::writeAt(file, bytes(data), data.size(), 0);
    if (error == 0)
        error = fc::truncate(file, data.size());
    if (error == 0)
        error = fc::flush(file);
    if (error != 0) {
        // Best effort: what the user had comes back if the disk lets it.
        if (fc::writeAt(file, bytes(previous), previous.size(), 0) == 0 &&
            fc::truncate(file, previous.size()) == 0)
            fc::flush(file);
    }
    fc::close(file);
    return error;
}

} // namespace

class AtomicFile::TemporaryFile : public pravelo::TemporaryFile {
    using pravelo::TemporaryFile::TemporaryFile;
};

AtomicFile::AtomicFile(std::filesystem::path path)
    : m_path(std::move(path)), m_target(fc::replacedTarget(m_path)),
      m_file(std::make_unique<TemporaryFile>(m_target)) {}

AtomicFile::~AtomicFile() = default;

void AtomicFile::writeAhead(std::size_t offset, const std::uint8_t *data, std::size_t size) {
    if (!m_file->isOpen() || m_aheadError != 0 || size == 0)
        return;
    if (m_aheadEnd == 0)
        m_aheadStart = m_aheadEnd = offset;
    if (offset != m_aheadEnd)
        return;
    if (const fc::Error error = fc::writeAt(m_file->handle(), data, size, offset); error != 0) {
        m_aheadError = error;
        return;
    }
    // Only a start: commit() still flushes everything and reports any failure.
    fc::startWriteBack(m_file->handle(), offset, size);
    m_aheadEnd = offset + size;
}

void AtomicFile::commit(const std::uint8_t *data, std::size_t size, WriteFailureText describe) {
    if (m_aheadError != 0)
        fail(describe, m_path, m_aheadError);
    // Opened ahead and failed: try again now, so that the reason given is today's.
    if (!m_file->isOpen()) {
        m_file = std::make_unique<TemporaryFile>(m_target);
        m_aheadStart = m_aheadEnd = 0;
    }
    const Failure failure = writeThroughTemporary(*m_file, m_target, data, size, m_aheadStart, m_aheadEnd);
    if (failure.error == 0)
        return;
    // A picture exists nowhere else once the press is over: held past the retries (a viewer showing it, a
    // scanner reading it), the old file stays and so do the new bytes, beside it.
    if (failure.atRename && fc::heldByAnother(failure.error))
        failKept(describe, m_path, failure.error, m_file->keepBeside(m_target));
    fail(describe, m_path, failure.error);
}

void replaceFileContents(const std::filesystem::path &path, std::string_view data, std::string_view previous,
                         WriteFailureText describe) {
    const std::filesystem::path target = fc::replacedTarget(path);
    TemporaryFile file(target);
    const Failure failure =
        writeThroughTemporary(file, target, reinterpret_cast<const std::uint8_t *>(data.data()), data.size());
    if (failure.error == 0)
        return;
    if (!failure.atTemporaryFile || !fc::mayOverwriteInPlace(failure.error, target))
        fail(describe, path, failure.error);
    if (const fc::Error error = overwriteInPlace(target, data, previous); error != 0)
        fail(describe, path, error);
}

NewFile::NewFile(const std::filesystem::path &folder, WriteFailureText describe)
    : m_folder(folder), m_describe(describe) {
    std::random_device entropy;
    fc::Error error = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        char name[48];
        std::snprintf(name, sizeof name, ".pravelo-%08x%08x.tmp", unsigned(entropy()), unsigned(entropy()));
        m_temporary = folder / name;
        // Hidden until it has its name: the teacher's Explorer never shows a picture half written.
        fc::Handle handle = fc::kNoHandle;
        error = fc::createNew(m_temporary, true, handle);
        if (error == 0) {
            m_handle = handle;
            return;
        }
        if (!fc::nameTaken(error))
            break;
    }
    m_temporary.clear();
    fail(m_describe, folder, error);
}

NewFile::~NewFile() {
    if (m_handle != fc::kNoHandle)
        fc::close(m_handle);
    if (!m_published && !m_left && !m_temporary.empty())
        fc::remove(m_temporary);
}

void NewFile::write(const std::uint8_t *data, std::size_t size) {
    const fc::Handle handle = std::exchange(m_handle, fc::kNoHandle);
    fc::Error error = fc::writeAt(handle, data, size, 0);
    if (error == 0)
        error = fc::unhide(handle);
    if (error == 0)
        error = fc::flush(handle);
    if (handle != fc::kNoHandle) {
        if (const fc::Error closeError = fc::close(handle); closeError != 0 && error == 0)
            error = closeError;
    }
    if (error != 0)
        fail(m_describe, m_temporary, error);
}

std::filesystem::path NewFile::publish(const std::function<std::string(int number)> &nameFor) {
    for (int number = 1;; ++number) {
        const std::filesystem::path target = m_folder / pathFromUtf8(nameFor(number));
        // Never replacing: the folder refuses a taken name, whoever took it.
        const fc::Error error = fc::renameWithoutReplacing(m_temporary, target);
        if (fc::nameTaken(error))
            continue;
        if (error != 0)
            fail(m_describe, target, error);
        m_published = true;
        if (const fc::Error flushError = fc::flushFolder(fullPath(m_folder)); flushError != 0)
            fail(m_describe, target, flushError);
        return target;
    }
}

} // namespace pravelo
