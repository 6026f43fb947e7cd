#include "base/FileCalls.h"

#include "system/windows/SystemMessage.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>

namespace pravelo::filecalls {

namespace {

// Another program (an antivirus, the search indexer, a backup tool) may hold the file for a moment just
// after it was written or while it is read; a rename or an open is tried again this long before giving up.
constexpr ULONGLONG kHeldRetryMilliseconds = 2000;
constexpr DWORD kRetryPauseMilliseconds = 50;

HANDLE handleOf(Handle handle) {
    return reinterpret_cast<HANDLE>(handle);
}

// Runs `attempt` (0 or a system error) again while another program holds the file, for a bounded time.
template <typename Attempt> Error retriedWhileHeld(Attempt attempt) {
    const ULONGLONG start = GetTickCount64();
    for (;;) {
        const Error error = attempt();
        if (error == 0 || !heldByAnother(error) || GetTickCount64() - start >= kHeldRetryMilliseconds)
            return error;
        Sleep(kRetryPauseMilliseconds);
    }
}

Error setAttributes(Handle handle, DWORD attributes) {
    FILE_BASIC_INFO basic{}; // times of 0 stay as they are
    basic.FileAttributes = attributes;
    return SetFileInformationByHandle(handleOf(handle), FileBasicInfo, &basic, sizeof basic) ? 0
                                                                                             : GetLastError();
}

} // namespace

Error createNew(const std::filesystem::path &path, bool hidden, Handle &handle) {
    // Not shared: nobody else has business with it before it has its name.
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    hidden ? FILE_ATTRIBUTE_HIDDEN : FILE_ATTRIBUTE_NORMAL, nullptr);
    handle = reinterpret_cast<Handle>(file);
    return file != INVALID_HANDLE_VALUE ? 0 : GetLastError();
}

Error openExisting(const std::filesystem::path &path, Handle &handle) {
    return retriedWhileHeld([&]() -> Error {
        const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
        handle = reinterpret_cast<Handle>(file);
        return file != INVALID_HANDLE_VALUE ? 0 : GetLastError();
    });
}

bool nameTaken(Error error) {
    return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS;
}

bool heldByAnother(Error error) {
    return error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED || error == ERROR_LOCK_VIOLATION;
}

bool mayOverwriteInPlace(Error temporaryError, const std::filesystem::path &target) {
    const DWORD attributes = GetFileAttributesW(target.c_str());
    const bool isFile = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    return temporaryError == ERROR_ACCESS_DENIED && isFile;
}

Error writeAt(Handle handle, const std::uint8_t *data, std::size_t size, std::uint64_t offset) {
    while (size > 0) {
        const DWORD chunk = DWORD(std::min<std::size_t>(size, std::size_t(1) << 30));
        OVERLAPPED at{};
        at.Offset = DWORD(offset);
        at.OffsetHigh = DWORD(offset >> 32);
        DWORD written = 0;
        if (!WriteFile(handleOf(handle), data, chunk, &written, &at))
            return GetLastError();
        if (written == 0)
            return ERROR_WRITE_FAULT;
        data += written;
        offset += written;
        size -= written;
    }
    return 0;
}

void startWriteBack(Handle, std::uint64_t, std::size_t) {}

Error truncate(Handle handle, std::uint64_t size) {
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = LONGLONG(size);
    return SetFileInformationByHandle(handleOf(handle), FileEndOfFileInfo, &end, sizeof end) ? 0
                                                                                             : GetLastError();
}

// The attributes a user sets on a file (hidden, not indexed, ...) go to the file that replaces it; its
// access rights come from the folder, as the old file's did unless someone changed them by hand.
Error takeOverAttributes(Handle handle, const std::filesystem::path &target) {
    const DWORD old = GetFileAttributesW(target.c_str());
    if (old == INVALID_FILE_ATTRIBUTES)
        return 0;
    constexpr DWORD kept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                           FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
    return setAttributes(handle, (old & kept) != 0 ? (old & kept) : FILE_ATTRIBUTE_NORMAL);
}

Error unhide(Handle handle) {
    return setAttributes(handle, FILE_ATTRIBUTE_NORMAL);
}

Error flush(Handle handle) {
    return FlushFileBuffers(handleOf(handle)) ? 0 : GetLastError();
}

Error close(Handle handle) {
    return CloseHandle(handleOf(handle)) ? 0 : GetLastError();
}

void remove(const std::filesystem::path &path) {
    DeleteFileW(path.c_str());
}

// A folder or a read-only file at the name never lets go: refused at once rather than after the retries.
Error refusalToReplace(const std::filesystem::path &target) {
    const DWORD attributes = GetFileAttributesW(target.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES &&
                   (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0
               ? ERROR_ACCESS_DENIED
               : 0;
}

// Written through: the new name is on disk when the call returns, so there is no folder to flush.
Error replace(const std::filesystem::path &from, const std::filesystem::path &to) {
    return retriedWhileHeld([&]() -> Error {
        return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
                   ? 0
                   : GetLastError();
    });
}

// Without MOVEFILE_REPLACE_EXISTING the server refuses a taken name, whoever took it.
Error renameWithoutReplacing(const std::filesystem::path &from, const std::filesystem::path &to) {
    return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH) ? 0 : GetLastError();
}

Error flushFolder(const std::filesystem::path &) {
    return 0;
}

// Links are rare on Windows and need rights to make; the name is replaced as it is.
std::filesystem::path replacedTarget(const std::filesystem::path &path) {
    return path;
}

std::string reasonText(Error error) {
    return systemMessage(DWORD(error));
}

} // namespace pravelo::filecalls
