#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>

namespace pravelo {

// An exclusive lock on a file, held by one process at a time (and by one FileLock within a process), given
// back when the lock goes or the process ends, however it ends: flock on Linux, LockFileEx on Windows, one
// source per system. The file is made when missing and stays.
class FileLock {
public:
    enum class State {
        Held,
        Busy,   // another holder kept it past the wait
        Failed, // the file could not be made or opened (a read-only folder)
    };

    // Tries for the lock until `wait` has passed; zero tries once.
    FileLock(const std::filesystem::path &path, std::chrono::milliseconds wait);
    ~FileLock();
    FileLock(const FileLock &) = delete;
    FileLock &operator=(const FileLock &) = delete;

    State state() const { return m_state; }

private:
    std::intptr_t m_handle = -1;
    State m_state = State::Failed;
};

} // namespace pravelo
