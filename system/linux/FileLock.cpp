/*
 * Takes an exclusive flock on a file, created if missing, and retries every 20 ms until it
 * succeeds, fails or the wait is over.
 */
#include "base/FileLock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

namespace pravelo {

FileLock::FileLock(const std::filesystem::path &path, std::chrono::milliseconds wait) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0)
        return;
    m_handle = fd;
    const auto until = std::chrono::steady_clock::now() + wait;
    for (;;) {
        // LOCK_NB makes a held lock return EWOULDBLOCK at once, so the deadline below stays in
        // force.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            m_state = State::Held;
            return;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) {
            m_state = State::Failed;
            return;
        }
        // Checked after an attempt, so a wait of zero still tries once.
        if (std::chrono::steady_clock::now() >= until) {
            m_state = State::Busy;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

FileLock::~FileLock() {
    // Closing the descriptor gives the lock back.
    if (m_handle >= 0)
        ::close(int(m_handle));
}

} // namespace pravelo
