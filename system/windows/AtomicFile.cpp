#include "base/AtomicFile.h"

#include "base/AppError.h"
#include "base/Text.h"
#include "system/windows/SystemMessage.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <system_error>
#include <utility>

namespace pravelo {

namespace {

// Another program (an antivirus, the search indexer, a backup tool) may hold the file for a moment just
// after it was written or while it is read; the rename is tried again this long before giving up.
constexpr ULONGLONG kHeldRetryMilliseconds = 2000;
constexpr DWORD kRetryPauseMilliseconds = 50;

// The full path as the user knows it: absolute, without "." and "..", no separator at the end.
std::filesystem::path fullPath(const std::filesystem::path &path) {
    std::error_code ignored;
    std::filesystem::path full = std::filesystem::absolute(path, ignored).lexically_normal();
    if (!full.has_filename() && full.has_relative_path())
        full = full.parent_path();
    return full;
}

[[noreturn]] void fail(WriteFailureText describe, const std::filesystem::path &path, DWORD error) {
    throw AppError(describe(nativeUtf8(fullPath(path)), systemMessage(error)));
}

// The same, for a write whose new bytes were kept under another name.
[[noreturn]] void failKept(WriteFailureText describe, const std::filesystem::path &path, DWORD error,
                           const std::filesystem::path &kept) {
    throw AppError(describe(nativeUtf8(fullPath(path)), systemMessage(error)) + "新しい内容は " +
                   nativeUtf8(fullPath(kept)) + " に保存しました。");
}

bool isHeldByAnother(DWORD error) {
    return error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED || error == ERROR_LOCK_VIOLATION;
}

// Runs `attempt` (0 or a system error) again while another program holds the file, for a bounded time.
template <typename Attempt> DWORD retriedWhileHeld(Attempt attempt) {
    const ULONGLONG start = GetTickCount64();
    for (;;) {
        const DWORD error = attempt();
        if (error == 0 || !isHeldByAnother(error) || GetTickCount64() - start >= kHeldRetryMilliseconds)
            return error;
        Sleep(kRetryPauseMilliseconds);
    }
}

// A folder or a read-only file at the name never lets go: refused at once rather than after the retries.
bool refusesReplacement(const std::filesystem::path &target) {
    const DWORD attributes = GetFileAttributesW(target.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES &&
           (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0;
}

class UniqueHandle {
public:
    UniqueHandle() = default;
    explicit UniqueHandle(HANDLE handle) : m_handle(handle) {}
    ~UniqueHandle() { reset(); }
    UniqueHandle(const UniqueHandle &) = delete;
    UniqueHandle &operator=(const UniqueHandle &) = delete;
    UniqueHandle &operator=(UniqueHandle &&other) noexcept {
        if (this != &other) {
            reset();
            m_handle = std::exchange(other.m_handle, INVALID_HANDLE_VALUE);
        }
        return *this;
    }

    bool isValid() const { return m_handle != INVALID_HANDLE_VALUE; }
    HANDLE get() const { return m_handle; }
    // False when the system could not close it (then the error is in GetLastError()).
    bool reset() {
        const HANDLE handle = std::exchange(m_handle, INVALID_HANDLE_VALUE);
        return handle == INVALID_HANDLE_VALUE || CloseHandle(handle);
    }

private:
    HANDLE m_handle = INVALID_HANDLE_VALUE;
};

// 0 or the system's error.
DWORD writeAllAt(HANDLE file, const char *data, std::size_t size, std::uint64_t offset = 0) {
    while (size > 0) {
        const DWORD chunk = DWORD(std::min<std::size_t>(size, std::size_t(1) << 30));
        OVERLAPPED at{};
        at.Offset = DWORD(offset);
        at.OffsetHigh = DWORD(offset >> 32);
        DWORD written = 0;
        if (!WriteFile(file, data, chunk, &written, &at))
            return GetLastError();
        if (written == 0)
            return ERROR_WRITE_FAULT;
        data += written;
        offset += written;
        size -= written;
    }
    return 0;
}

DWORD truncateAt(HANDLE file, std::uint64_t size) {
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = LONGLONG(size);
    return SetFileInformationByHandle(file, FileEndOfFileInfo, &end, sizeof end) ? 0 : GetLastError();
}

// Owns the temporary file until it has been renamed; removes it on every other way out.
class TemporaryFile {
public:
    explicit TemporaryFile(const std::filesystem::path &target) {
        std::random_device entropy;
        for (int attempt = 0; attempt < 100; ++attempt) {
            wchar_t suffix[16];
            std::swprintf(suffix, sizeof suffix / sizeof *suffix, L".%08x.tmp", unsigned(entropy()));
            m_path = target.parent_path() / (L"." + target.filename().wstring() + suffix);
            // Not shared: nobody else has business with it before it has its name.
            m_file = UniqueHandle(CreateFileW(m_path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                              FILE_ATTRIBUTE_NORMAL, nullptr));
            m_error = m_file.isValid() ? 0 : GetLastError();
            m_created = m_file.isValid();
            if (m_created || (m_error != ERROR_FILE_EXISTS && m_error != ERROR_ALREADY_EXISTS))
                break;
        }
    }
    ~TemporaryFile() {
        m_file.reset();
        // Only a file this object made: after a failed open the name may be someone else's.
        if (m_created && !m_renamed)
            DeleteFileW(m_path.c_str());
    }
    TemporaryFile(const TemporaryFile &) = delete;
    TemporaryFile &operator=(const TemporaryFile &) = delete;

    bool isOpen() const { return m_file.isValid(); }
    DWORD openError() const { return m_error; }
    HANDLE handle() const { return m_file.get(); }
    DWORD close() { return m_file.reset() ? 0 : GetLastError(); }
    DWORD renameTo(const std::filesystem::path &target) {
        const DWORD error = retriedWhileHeld([&]() -> DWORD {
            return MoveFileExW(m_path.c_str(), target.c_str(),
                               MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
                       ? 0
                       : GetLastError();
        });
        m_renamed = error == 0;
        return error;
    }
    // After a failed rename: the written file stays, under the first free name of the form "name (2).jpg"
    // beside the target, or under its own when none is free. Its path.
    std::filesystem::path keepBeside(const std::filesystem::path &target) {
        m_renamed = true;
        const std::wstring stem = target.stem().wstring();
        const std::wstring extension = target.extension().wstring();
        for (int number = 2; number < 100; ++number) {
            const std::filesystem::path kept =
                target.parent_path() / (stem + L" (" + std::to_wstring(number) + L")" + extension);
            // No replacing: a file of that name is someone's.
            if (MoveFileExW(m_path.c_str(), kept.c_str(), MOVEFILE_WRITE_THROUGH))
                return kept;
            const DWORD error = GetLastError();
            if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS)
                break;
        }
        return m_path;
    }

private:
    std::filesystem::path m_path;
    UniqueHandle m_file;
    DWORD m_error = 0;
    bool m_created = false;
    bool m_renamed = false;
};

// The attributes a user sets on a file (hidden, not indexed, ...) go to the file that replaces it; its
// access rights come from the folder, as the old file's did unless someone changed them by hand.
DWORD keepAttributes(HANDLE file, const std::filesystem::path &target) {
    const DWORD old = GetFileAttributesW(target.c_str());
    if (old == INVALID_FILE_ATTRIBUTES)
        return 0;
    constexpr DWORD kept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                           FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
    FILE_BASIC_INFO basic{}; // times of 0 stay as they are
    basic.FileAttributes = (old & kept) != 0 ? (old & kept) : FILE_ATTRIBUTE_NORMAL;
    return SetFileInformationByHandle(file, FileBasicInfo, &basic, sizeof basic) ? 0 : GetLastError();
}

// Where a write through a temporary file stopped.
struct Failure {
    DWORD error = 0;
    bool atTemporaryFile = false; // the folder refused the temporary file
    bool atRename = false;        // the file was written whole, but not renamed over the target
};

// Bytes aheadStart .. aheadEnd - 1 are in the file already.
Failure writeThroughTemporary(TemporaryFile &file, const std::filesystem::path &target,
                              const std::uint8_t *data, std::size_t size, std::size_t aheadStart = 0,
                              std::size_t aheadEnd = 0) {
    if (!file.isOpen())
        return {file.openError(), true};
    const auto *bytes = reinterpret_cast<const char *>(data);
    if (aheadEnd > size) {
        if (const DWORD error = truncateAt(file.handle(), size); error != 0)
            return {error};
    }
    aheadStart = std::min(aheadStart, size);
    aheadEnd = std::clamp(aheadEnd, aheadStart, size);
    if (const DWORD error = writeAllAt(file.handle(), bytes, aheadStart); error != 0)
        return {error};
    if (const DWORD error = writeAllAt(file.handle(), bytes + aheadEnd, size - aheadEnd, aheadEnd);
        error != 0)
        return {error};
    if (const DWORD error = keepAttributes(file.handle(), target); error != 0)
        return {error};
    // A full disk or a failing device may only show here.
    if (!FlushFileBuffers(file.handle()))
        return {GetLastError()};
    if (const DWORD error = file.close(); error != 0)
        return {error};
    if (refusesReplacement(target))
        return {ERROR_ACCESS_DENIED};
    // Written through: the new name is on disk when the call returns, so there is no folder to flush.
    const DWORD error = file.renameTo(target);
    return {error, false, error != 0};
}

// The file's own bytes replaced, for a folder that takes no new names; 0 or the system's error.
DWORD overwriteInPlace(const std::filesystem::path &target, std::string_view data,
                       std::string_view previous) {
    if (refusesReplacement(target))
        return ERROR_ACCESS_DENIED;
    UniqueHandle file;
    const DWORD openError = retriedWhileHeld([&]() -> DWORD {
        file = UniqueHandle(CreateFileW(target.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        return file.isValid() ? 0 : GetLastError();
    });
    if (openError != 0)
        return openError;
    DWORD error = writeAllAt(file.get(), data.data(), data.size());
    if (error == 0)
        error = truncateAt(file.get(), data.size());
    if (error == 0 && !FlushFileBuffers(file.get()))
        error = GetLastError();
    if (error != 0) {
        // Best effort: what the user had comes back if the disk lets it.
        if (writeAllAt(file.get(), previous.data(), previous.size()) == 0 &&
            truncateAt(file.get(), previous.size()) == 0)
            FlushFileBuffers(file.get());
    }
    return error;
}

} // namespace

class AtomicFile::TemporaryFile : public pravelo::TemporaryFile {
    using pravelo::TemporaryFile::TemporaryFile;
};

// Links are rare on Windows and need rights to make; the name is replaced as it is.
AtomicFile::AtomicFile(std::filesystem::path path)
    : m_path(std::move(path)), m_target(m_path), m_file(std::make_unique<TemporaryFile>(m_target)) {}

AtomicFile::~AtomicFile() = default;

void AtomicFile::writeAhead(std::size_t offset, const std::uint8_t *data, std::size_t size) {
    if (!m_file->isOpen() || m_aheadError != 0 || size == 0)
        return;
    if (m_aheadEnd == 0)
        m_aheadStart = m_aheadEnd = offset;
    if (offset != m_aheadEnd)
        return;
    if (const DWORD error = writeAllAt(m_file->handle(), reinterpret_cast<const char *>(data), size, offset);
        error != 0) {
        m_aheadError = error;
        return;
    }
    m_aheadEnd = offset + size;
}

void AtomicFile::commit(const std::uint8_t *data, std::size_t size, WriteFailureText describe) {
    if (m_aheadError != 0)
        fail(describe, m_path, DWORD(m_aheadError));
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
    if (failure.atRename && isHeldByAnother(failure.error))
        failKept(describe, m_path, failure.error, m_file->keepBeside(m_target));
    fail(describe, m_path, failure.error);
}

void replaceFileContents(const std::filesystem::path &path, std::string_view data, std::string_view previous,
                         WriteFailureText describe) {
    TemporaryFile file(path);
    const Failure failure =
        writeThroughTemporary(file, path, reinterpret_cast<const std::uint8_t *>(data.data()), data.size());
    if (failure.error == 0)
        return;
    const DWORD attributes = GetFileAttributesW(path.c_str());
    const bool isFile = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    if (!failure.atTemporaryFile || failure.error != ERROR_ACCESS_DENIED || !isFile)
        fail(describe, path, failure.error);
    if (const DWORD error = overwriteInPlace(path, data, previous); error != 0)
        fail(describe, path, error);
}

NewFile::NewFile(const std::filesystem::path &folder, WriteFailureText describe)
    : m_folder(folder), m_describe(describe) {
    std::random_device entropy;
    DWORD error = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        wchar_t name[48];
        std::swprintf(name, sizeof name / sizeof *name, L".pravelo-%08x%08x.tmp", unsigned(entropy()),
                      unsigned(entropy()));
        m_temporary = folder / name;
        // Hidden until it has its name: the teacher's Explorer never shows a picture half written.
        const HANDLE file = CreateFileW(m_temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                        FILE_ATTRIBUTE_HIDDEN, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            m_handle = reinterpret_cast<std::intptr_t>(file);
            return;
        }
        error = GetLastError();
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS)
            break;
    }
    m_temporary.clear();
    fail(m_describe, folder, error);
}

NewFile::~NewFile() {
    if (m_handle != -1)
        CloseHandle(reinterpret_cast<HANDLE>(m_handle));
    if (!m_published && !m_left && !m_temporary.empty())
        DeleteFileW(m_temporary.c_str());
}

void NewFile::write(const std::uint8_t *data, std::size_t size) {
    UniqueHandle file(reinterpret_cast<HANDLE>(std::exchange(m_handle, -1)));
    DWORD error = file.isValid() ? 0 : ERROR_INVALID_HANDLE;
    if (error == 0)
        error = writeAllAt(file.get(), reinterpret_cast<const char *>(data), size);
    if (error == 0) {
        FILE_BASIC_INFO basic{}; // times of 0 stay as they are
        basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
        if (!SetFileInformationByHandle(file.get(), FileBasicInfo, &basic, sizeof basic))
            error = GetLastError();
    }
    if (error == 0 && !FlushFileBuffers(file.get()))
        error = GetLastError();
    if (!file.reset() && error == 0)
        error = GetLastError();
    if (error != 0)
        fail(m_describe, m_temporary, error);
}

std::filesystem::path NewFile::publish(const std::function<std::string(int number)> &nameFor) {
    for (int number = 1;; ++number) {
        const std::filesystem::path target = m_folder / pathFromUtf8(nameFor(number));
        // Without MOVEFILE_REPLACE_EXISTING the server refuses a taken name, whoever took it.
        if (MoveFileExW(m_temporary.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH)) {
            m_published = true;
            return target;
        }
        const DWORD error = GetLastError();
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS)
            fail(m_describe, target, error);
    }
}

} // namespace pravelo
