/*
 * Runs one task at a time on a thread that stays alive in between. m_mutex guards the task and
 * both flags, and m_changed serves both directions: new work or stopping for loop(), the end of a
 * task for wait().
 */
#include "base/WorkerThread.h"

#include <system_error>

namespace pravelo {

WorkerThread::~WorkerThread() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_changed.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

bool WorkerThread::ensureStarted() {
    if (m_thread.joinable())
        return true;
    try {
        m_thread = std::thread([this] { loop(); });
    } catch (const std::system_error &) {
        return false;
    }
    return true;
}

bool WorkerThread::start(std::function<void()> task) {
    if (!ensureStarted())
        return false;
    {
        std::lock_guard lock(m_mutex);
        m_task = std::move(task);
        // Set here, not in loop(), so that a wait() right after start() can't return before the
        // thread has picked the task up.
        m_busy = true;
    }
    m_changed.notify_all();
    return true;
}

void WorkerThread::wait() {
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return !m_busy; });
}

void WorkerThread::loop() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return m_stopping || m_task; });
        // Stopping goes first: a task not yet begun is dropped, while a running one is finished
        // before the join.
        if (m_stopping)
            return;
        std::function<void()> task = std::move(m_task);
        // A moved-from function may still hold something, which would wake the loop for it again.
        m_task = nullptr;
        lock.unlock();
        task();
        lock.lock();
        m_busy = false;
        m_changed.notify_all();
    }
}

} // namespace pravelo
