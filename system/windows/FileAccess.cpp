/*
 * Answers questions about files by trying the operation itself: a folder is probed by creating a
 * file in it, a file by opening it for writing. Handles are held in UniqueHandle, so they are
 * closed on each way out. The two yes/no checks drop the system's error, while readWholeFile and
 * filePresence put its text in `reason` and leave `reason` untouched otherwise. An answer
 * describes the moment of the call, so a later write can still fail.
 */
#include "base/FileAccess.h"

#include "system/windows/SystemMessage.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdio>
#include <memory>
#include <random>

namespace pravelo {

namespace {

struct HandleCloser {
    void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using UniqueHandle = std::unique_ptr<void, HandleCloser>;

// CreateFileW's failure value is not null.
UniqueHandle owned(HANDLE handle) {
    // unique_ptr skips its deleter only for null; without this mapping a failed open would test as
    // true and be passed to CloseHandle.
    return UniqueHandle(handle == INVALID_HANDLE_VALUE ? nullptr : handle);
}

} // namespace

bool canCreateFilesIn(const std::filesystem::path &folder) {
    std::random_device entropy;
    for (int attempt = 0; attempt < 10; ++attempt) {
        wchar_t name[32];
        std::swprintf(name, sizeof name / sizeof *name, L".pravelo-probe.%08x", unsigned(entropy()));
        // Gone again as soon as it is closed.
        const UniqueHandle probe = owned(CreateFileW(
            (folder / name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
            FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
        if (probe)
            return true;
        const DWORD error = GetLastError();
        // Only a name already in use earns another random one, ten tries at most; any other error
        // means no.
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS)
            return false;
    }
    return false;
}

bool canWriteFile(const std::filesystem::path &file) {
    const DWORD attributes = GetFileAttributesW(file.c_str());
    // A missing file counts as not writable, since nothing is created here.
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return false;
    // Opening for writing changes nothing as long as nothing is written.
    return bool(
        owned(CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                          nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)));
}

std::optional<std::string> readWholeFile(const std::filesystem::path &file, std::string &reason) {
    const UniqueHandle handle =
        owned(CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!handle) {
        reason = systemMessage(GetLastError());
        return std::nullopt;
    }
    std::string bytes;
    char buffer[64 * 1024];
    // The end is a successful read of 0 bytes: a 100 KiB file typically arrives as 64 KiB, 36 KiB,
    // then 0. An empty file gives an empty string, not nullopt.
    for (;;) {
        DWORD read = 0;
        if (!ReadFile(handle.get(), buffer, sizeof buffer, &read, nullptr)) {
            reason = systemMessage(GetLastError());
            return std::nullopt;
        }
        if (read == 0)
            return bytes;
        bytes.append(buffer, read);
    }
}

FilePresence filePresence(const std::filesystem::path &file, std::string &reason) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (GetFileAttributesExW(file.c_str(), GetFileExInfoStandard, &data)) {
        // Access 0 asks for metadata only, so no right to read the contents is needed.
        const UniqueHandle handle =
            owned(CreateFileW(file.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        BY_HANDLE_FILE_INFORMATION info{};
        // A count above 1 means the file has further hard links. If the open or the query fails,
        // the file is still known to exist and counts as Present.
        if (handle && GetFileInformationByHandle(handle.get(), &info) && info.nNumberOfLinks > 1)
            return FilePresence::Linked;
        return FilePresence::Present;
    }
    const DWORD error = GetLastError();
    // ERROR_PATH_NOT_FOUND and the network's errors: the folder itself does not answer.
    if (error == ERROR_FILE_NOT_FOUND)
        return FilePresence::Absent;
    reason = systemMessage(error);
    return FilePresence::Unknown;
}

} // namespace pravelo
