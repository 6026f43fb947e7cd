/*
 * Holds an exclusive lock on one byte of a file, created if absent, from construction until
 * destruction. The constructor polls until it gets the lock, meets another error or runs out of
 * time, and leaves the outcome in m_state rather than throwing.
 */
#include "base/FileLock.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace pravelo {

FileLock::FileLock(const std::filesystem::path &path, std::chrono::milliseconds wait) {
    // Shared access to the file itself: only the locked byte range keeps others out.
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_ALWAYS, FILE_ATTRIBUTE_HIDDEN, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    m_handle = reinterpret_cast<std::intptr_t>(file);
    const ULONGLONG until = GetTickCount64() + ULONGLONG(wait.count());
    // The lock is tried before the clock is checked, so a wait of 0 still makes one attempt.
    for (;;) {
        OVERLAPPED at{};
        if (LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
            m_state = State::Held;
            return;
        }
        // ERROR_LOCK_VIOLATION means another handle has the byte; only that is worth waiting out.
        if (GetLastError() != ERROR_LOCK_VIOLATION) {
            m_state = State::Failed;
            return;
        }
        if (GetTickCount64() >= until) {
            m_state = State::Busy;
            return;
        }
        Sleep(20);
    }
}

FileLock::~FileLock() {
    // Closing the handle gives the lock back.
    if (m_handle != -1)
        CloseHandle(reinterpret_cast<HANDLE>(m_handle));
}

} // namespace pravelo
