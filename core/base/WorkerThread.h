#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace pravelo {

// One thread kept between pictures for the second half of an encoder's work: it sleeps on a condition in
// between, so its stack and allocation arena stay warm where a thread started per picture would be fresh
// memory every time.
class WorkerThread {
public:
    WorkerThread() = default;
    ~WorkerThread();
    WorkerThread(const WorkerThread &) = delete;
    WorkerThread &operator=(const WorkerThread &) = delete;

    // Starts the thread; false when the system gives none. Harmless when it runs already.
    bool ensureStarted();
    // Hands `task` (which must not throw) to the thread; false when no thread can be had, and the caller then
    // does the work itself. One task at a time: wait() before the next.
    bool start(std::function<void()> task);
    // Returns once the task handed over has ended.
    void wait();

private:
    void loop();

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::function<void()> m_task;
    bool m_busy = false;
    bool m_stopping = false;
    std::thread m_thread;
};

} // namespace pravelo
