// Time from starting a program to the X server mapping its window, taken from the server's own MapNotify.
// Programs are run in turns so that both see the same load.
//   bench_startup RUNS "TITLE" PROGRAM ["TITLE" PROGRAM ...]
// Needs DISPLAY without a window manager (a manager would take the map request and map later).

#include "BenchClock.h"
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Passed on to posix_spawn so that the programs open the same DISPLAY as the driver.
extern char **environ;

namespace {

using pravelo::bench::Clock;
using pravelo::bench::median;

// xcb replies and events come from malloc and have to go back through free().
struct FreeDeleter {
    void operator()(void *p) const { std::free(p); }
};
template <class T> using Reply = std::unique_ptr<T, FreeDeleter>;

// Reads up to 1024 bytes, as the length is in 32-bit units. A window that is already gone yields
// an empty string, which simply fails to match an ordinary title.
std::string windowName(xcb_connection_t *c, xcb_window_t window) {
    Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        c, xcb_get_property(c, 0, window, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 256), nullptr));
    if (!reply)
        return {};
    return std::string(static_cast<const char *>(xcb_get_property_value(reply.get())),
                       std::size_t(xcb_get_property_value_length(reply.get())));
}

// Milliseconds until a top-level window called `title` is mapped; negative on timeout.
double startAndWait(xcb_connection_t *c, const std::string &program, const std::string &title) {
    char *argv[] = {const_cast<char *>(program.c_str()), nullptr};
    // Taken before the spawn, so creating the process and loading the program count as start-up
    // time.
    const auto start = Clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0) {
        std::fprintf(stderr, "cannot start %s\n", program.c_str());
        std::exit(1);
    }
    double ms = -1;
    const auto deadline = start + std::chrono::seconds(20);
    while (ms < 0 && Clock::now() < deadline) {
        pollfd fd{xcb_get_file_descriptor(c), POLLIN, 0};
        // Woken by the first event, or after 100 ms to look at the deadline again.
        poll(&fd, 1, 100);
        while (Reply<xcb_generic_event_t> event{xcb_poll_for_event(c)}) {
            if ((event->response_type & 0x7f) != XCB_MAP_NOTIFY)
                continue;
            const auto *map = reinterpret_cast<xcb_map_notify_event_t *>(event.get());
            // Read before windowName, whose round trip to the server would otherwise be added to
            // the result.
            const double at = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            // Only the first match counts, but the loop goes on to empty the queue.
            if (ms < 0 && windowName(c, map->window) == title)
                ms = at;
        }
        if (xcb_connection_has_error(c)) {
            std::fprintf(stderr, "lost the X connection\n");
            std::exit(1);
        }
    }
    // Also reached after a timeout. Waiting for the exit keeps the old process from loading the
    // machine, or leaving a zombie, during the next measurement.
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    return ms;
}

} // namespace

int main(int argc, char **argv) {
    // Titles and programs come in pairs after RUNS, so one pair makes argc 4 and a title without a
    // program is refused.
    if (argc < 4 || (argc - 2) % 2 != 0) {
        std::fprintf(stderr, "usage: %s RUNS TITLE PROGRAM [TITLE PROGRAM ...]\n", argv[0]);
        return 2;
    }
    const int runs = std::atoi(argv[1]);
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "cannot open the display\n");
        return 1;
    }
    xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    // Asks for the MapNotify of top-level windows. The flush sends it before the first program
    // starts; otherwise it could stay in xcb's buffer.
    xcb_change_window_attributes(c, screen->root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(c);

    struct Program {
        std::string title, path;
        std::vector<double> times;
    };
    std::vector<Program> programs;
    for (int i = 2; i + 1 < argc; i += 2)
        programs.push_back({argv[i], argv[i + 1], {}});

    // Counts from 0 to runs inclusive: RUNS of 10 starts each program 11 times and keeps 10 times.
    for (int run = 0; run <= runs; ++run) {
        for (Program &p : programs) {
            const double ms = startAndWait(c, p.path, p.title);
            if (ms < 0) {
                std::fprintf(stderr, "%s: no window \"%s\" within 20 s\n", p.path.c_str(), p.title.c_str());
                return 1;
            }
            if (run > 0) // the first run only fills the page cache
                p.times.push_back(ms);
            // A short pause lets the ended program's clean-up settle before the next start.
            usleep(100 * 1000);
        }
    }
    // The program named last is the yardstick, so its own line shows 1.00x. The medians, and the
    // minimum and maximum below, need at least one kept time, so RUNS must be 1 or more.
    const double yardstick = median(programs.back().times);
    for (const Program &p : programs) {
        const auto [lo, hi] = std::minmax_element(p.times.begin(), p.times.end());
        std::printf(
            "start-up to window mapped, %-14s median %7.1f ms (min %.1f, max %.1f, %d runs), %.2fx %s\n",
            p.title.c_str(), median(p.times), *lo, *hi, runs, median(p.times) / yardstick,
            programs.back().title.c_str());
    }
    xcb_disconnect(c);
    return 0;
}
