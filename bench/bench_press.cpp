// A real press timed from outside: the real program and the one-button yardstick (minimal_press_app) run side
// by side on the same X server, their buttons are pressed in turns through XTest after idle gaps like a
// person's, and the clock stops when the backup's final name appears in BACKUP (inotify) and when the dialog
// that the press opens is mapped (the server's MapNotify). Print mode gives both; clipboard mode gives the
// confirmation box. Both programs run in fresh folders; each dialog is closed through WM_DELETE_WINDOW.
// For each mode and monitor both programs are started afresh --starts times, on that monitor, and pressed
// once after an idle wait as a person who has just started them would: that first press is reported apart,
// against the presses that follow it (spread over the starts).
//   bench_press [--presses N] [--starts N] [--gap-ms MS] [--first-idle-ms MS] --work DIR PRAVELO
//               MINIMAL_PRESS_APP
// Needs DISPLAY without a window manager and with the 1920x1080 and 3840x2160 monitors of scripts/bench.sh.

#include "BenchData.h"
#include "RootPicture.h"
#include "capture/HelpText.h"
#include "capture/ScreenCapture.h"

#include "base/Text.h"
#include "settings/Settings.h"

#include <xcb/randr.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <QString>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Handed to posix_spawn in Program::start, so the started programs inherit DISPLAY and the rest of
// the driver's environment.
extern char **environ;

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// The settle time as a plain number of milliseconds, in the unit of the measured times.
// withoutWait subtracts it from both programs alike.
constexpr double kSettleMs = std::chrono::duration<double, std::milli>(pravelo::kSettleTime).count();

// xcb returns replies and events as malloc'ed blocks that the caller must release with free(), so
// a unique_ptr with its default delete would be wrong for them.
struct FreeDeleter {
    void operator()(void *p) const { std::free(p); }
};
template <class T> using Reply = std::unique_ptr<T, FreeDeleter>;

// Being noreturn, it lets callers use a reply right after the null check without an else branch.
[[noreturn]] void die(const std::string &what) {
    std::fprintf(stderr, "bench_press: %s\n", what.c_str());
    std::exit(1);
}

double msBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

struct Stats {
    double median, p90, min, max;
};

// Takes a copy because it sorts. The 90th percentile is the nearest rank: for 15 values ceil(13.5)
// is 14, so v[13]; for 3 values ceil(2.7) is 3, which is the maximum. The vector must not be
// empty; main ensures that by holding presses and starts at 1 or more.
Stats statsOf(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    const double median = n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    const std::size_t rank = std::size_t(std::ceil(0.9 * double(n)));
    return {median, v[std::max<std::size_t>(rank, 1) - 1], v.front(), v.back()};
}

// The X connection of the driver: events of every top-level window, fake input.
class Display {
public:
    Display() {
        // xcb_connect returns a connection object even when it fails, so the error has to be asked
        // for instead of testing for null.
        m_c = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(m_c))
            die("cannot open the display");
        m_screen = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data;
        // On the root window this mask makes the server report the mapping, unmapping and
        // destruction of its direct children. launch and press get all their window news from it.
        const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_c, m_screen->root, XCB_CW_EVENT_MASK, &mask);
        m_protocols = atom("WM_PROTOCOLS");
        m_deleteWindow = atom("WM_DELETE_WINDOW");
        // The round trip makes sure the event mask is in force before a program is started, so its
        // first MapNotify can't be missed.
        sync();
    }
    ~Display() { xcb_disconnect(m_c); }

    xcb_connection_t *connection() const { return m_c; }
    int fd() const { return xcb_get_file_descriptor(m_c); }
    // A null from xcb_poll_for_event means either no event or a broken connection. Checking the
    // connection first keeps a lost server from looking like a quiet one until the deadline. The
    // caller frees the event.
    xcb_generic_event_t *poll() {
        if (xcb_connection_has_error(m_c))
            die("lost the X connection");
        return xcb_poll_for_event(m_c);
    }
    // The server answers requests in order, so the reply to this cheap question proves that
    // everything sent before has been handled. The answer itself is thrown away.
    void sync() { std::free(xcb_get_input_focus_reply(m_c, xcb_get_input_focus(m_c), nullptr)); }

    // The length is counted in 32-bit units, so 256 asks for up to 1024 bytes. The value has no
    // terminating zero, hence the explicit length. A window that has already vanished gives an
    // empty name instead of ending the run, as any window may come and go here.
    std::string windowName(xcb_window_t window) {
        Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
            m_c, xcb_get_property(m_c, 0, window, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 256),
            nullptr));
        if (!reply)
            return {};
        return std::string(static_cast<const char *>(xcb_get_property_value(reply.get())),
                           std::size_t(xcb_get_property_value_length(reply.get())));
    }

    // Monitors are labelled by their size, such as "1920x1080", not by their output name; main
    // selects them and builds picture file names from that label. The rectangle places the monitor
    // in root coordinates.
    std::vector<std::pair<std::string, xcb_rectangle_t>> monitors() {
        std::vector<std::pair<std::string, xcb_rectangle_t>> result;
        Reply<xcb_randr_get_monitors_reply_t> reply(
            xcb_randr_get_monitors_reply(m_c, xcb_randr_get_monitors(m_c, m_screen->root, 1), nullptr));
        if (!reply)
            die("no RandR monitors");
        // The iterator points into the reply, which must stay alive until the loop is done.
        for (auto it = xcb_randr_get_monitors_monitors_iterator(reply.get()); it.rem;
             xcb_randr_monitor_info_next(&it))
            result.push_back({std::to_string(it.data->width) + "x" + std::to_string(it.data->height),
                              {it.data->x, it.data->y, it.data->width, it.data->height}});
        return result;
    }

    // Root coordinates of a point inside `window`.
    std::pair<int, int> toRoot(xcb_window_t window, int x, int y) {
        Reply<xcb_translate_coordinates_reply_t> reply(xcb_translate_coordinates_reply(
            m_c, xcb_translate_coordinates(m_c, window, m_screen->root, std::int16_t(x), std::int16_t(y)),
            nullptr));
        if (!reply)
            die("window gone");
        return {reply->dst_x, reply->dst_y};
    }
    // Width and height without the border. main uses them to find the middle of the minimal
    // program's window.
    std::pair<int, int> size(xcb_window_t window) {
        Reply<xcb_get_geometry_reply_t> reply(
            xcb_get_geometry_reply(m_c, xcb_get_geometry(m_c, window), nullptr));
        if (!reply)
            die("window gone");
        return {reply->width, reply->height};
    }

    // Returns once the server has moved the pointer, so a click sent afterwards lands at the new
    // place.
    void pointerTo(int x, int y) {
        xcb_test_fake_input(m_c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, m_screen->root, std::int16_t(x),
                            std::int16_t(y), 0);
        sync();
    }
    // Press and release of the left button, flushed; returns the moment the press left this process.
    Clock::time_point click() {
        xcb_test_fake_input(m_c, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(m_c, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        // xcb has merely buffered the two requests so far. Taking the time just before the flush
        // means that no reaction of the program can come before the start, and the cost of
        // building the requests stays out of the figure.
        const auto at = Clock::now();
        xcb_flush(m_c);
        return at;
    }

    // What a window manager's close button sends; Qt rejects a dialog on it.
    void close(xcb_window_t window) {
        // The WM_PROTOCOLS layout: 32-bit items, first the protocol atom, then a timestamp. The
        // zero initialisation covers the items not set here.
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window;
        event.type = m_protocols;
        event.data.data32[0] = m_deleteWindow;
        event.data.data32[1] = XCB_CURRENT_TIME;
        // With an empty event mask the server delivers the message to the client that created the
        // window, whatever events that client has selected.
        xcb_send_event(m_c, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&event));
        xcb_flush(m_c);
    }

private:
    // The 0 asks the server to create the atom if it does not exist yet, so the order in which the
    // driver and the programs start does not matter.
    xcb_atom_t atom(const char *name) {
        Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
            m_c, xcb_intern_atom(m_c, 0, std::uint16_t(std::strlen(name)), name), nullptr));
        return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    }

    xcb_connection_t *m_c = nullptr;
    xcb_screen_t *m_screen = nullptr;
    xcb_atom_t m_protocols = XCB_ATOM_NONE;
    xcb_atom_t m_deleteWindow = XCB_ATOM_NONE;
};

// What one press produced, in ms from the press.
struct PressResult {
    // Stays empty unless a .jpg name arrives in the program's folder while press is still waiting.
    // Print mode insists on it; clipboard mode does not wait for it.
    std::optional<double> backup;
    double dialog = 0;
};

// One program under test, over several starts. The process and its window change with each start,
// while the folder, the watch and the button point carry over. The object owns its process: the
// destructor ends it.
class Program {
public:
    Program(std::string label, std::string title, fs::path folder, std::vector<std::string> args)
        : m_label(std::move(label)), m_title(std::move(title)), m_folder(std::move(folder)),
          m_args(std::move(args)) {}
    ~Program() { stop(); }

    const std::string &label() const { return m_label; }
    const std::string &title() const { return m_title; }
    fs::path backupFolder() const { return m_folder / "BACKUP"; }
    // Set by Bench::launch when the window is mapped and cleared by stop. launch waits for as long
    // as it is none, so a value left from an earlier start would end that wait at once.
    xcb_window_t window = XCB_WINDOW_NONE;
    std::pair<int, int> buttonPoint; // inside the window
    // The inotify watch descriptor of the backup folder, negative until the first launch. Both
    // programs share one inotify queue, and this number tells whose file an event is about.
    int watch = -1;

    // `extra` goes after the program's own arguments (Qt's -geometry, for instance).
    void start(const std::vector<std::string> &extra) {
        // The pointers refer to strings held by m_args and extra, which both outlive the spawn
        // call. The const_cast is needed because the argv type of posix_spawn has non-const
        // characters.
        std::vector<char *> argv;
        for (const std::string &a : m_args)
            argv.push_back(const_cast<char *>(a.c_str()));
        for (const std::string &a : extra)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        // The first argument is used as a path, with no search through PATH. Failure comes back as
        // a non-zero error number, not as -1.
        if (posix_spawn(&m_pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
            die("cannot start " + m_args[0]);
    }
    // Waits for the process to end, so that its window and its load are gone before the next start
    // and no zombie is left. A second call finds the pid at -1 and does nothing.
    void stop() {
        if (m_pid <= 0)
            return;
        kill(m_pid, SIGTERM);
        int status = 0;
        waitpid(m_pid, &status, 0);
        m_pid = -1;
        window = XCB_WINDOW_NONE;
    }
    // With WNOHANG, waitpid gives 0 while the child lives. Once it has ended the call returns its
    // pid and reaps it, so a false answer is final for that start.
    bool running() {
        int status = 0;
        return m_pid > 0 && waitpid(m_pid, &status, WNOHANG) == 0;
    }

private:
    std::string m_label, m_title;
    fs::path m_folder;
    std::vector<std::string> m_args;
    pid_t m_pid = -1;
};

// Owns the X connection and the inotify queue, and measures from them. A program must go through
// launch before press, since launch fills in its window and its watch; after Program::stop it has
// to be launched again.
class Bench {
public:
    explicit Bench(std::chrono::milliseconds gap) : m_gap(gap) {
        // Non-blocking, so that waitFor can read until the queue is empty instead of hanging on
        // the last read.
        m_inotify = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        if (m_inotify < 0)
            die("no inotify");
    }
    ~Bench() { ::close(m_inotify); }

    // Starts the program with its window's top left corner at x, y and waits for the window to be mapped;
    // the window must be there, since what the program sets up after showing it depends on its monitor.
    void launch(Program &program, int x, int y) {
        // inotify can only watch a folder that exists, and the watch must be in place before the
        // program runs.
        fs::create_directories(program.backupFolder());
        // IN_MOVED_TO reports a file renamed into place, so a file still being written under
        // another name raises no event. The watch is added once and serves all later starts.
        if (program.watch < 0)
            program.watch = inotify_add_watch(m_inotify, program.backupFolder().c_str(), IN_MOVED_TO);
        if (program.watch < 0)
            die("cannot watch " + program.backupFolder().string());
        // Gives for instance "+100+300": no size, just the top left corner in root coordinates.
        program.start({"-geometry", "+" + std::to_string(x) + "+" + std::to_string(y)});
        const auto deadline = Clock::now() + std::chrono::seconds(30);
        // The wait goes in slices of 100 ms so that a program which exits early is noticed at
        // once, not after 30 s.
        while (program.window == XCB_WINDOW_NONE) {
            if (Clock::now() > deadline || !program.running())
                die(program.label() + ": no window \"" + program.title() + "\" within 30 s");
            waitFor(std::chrono::milliseconds(100), [&](const xcb_generic_event_t *event) {
                if ((event->response_type & 0x7f) != XCB_MAP_NOTIFY)
                    return;
                const auto *map = reinterpret_cast<const xcb_map_notify_event_t *>(event);
                // Other windows may be mapped during start-up, so the name decides. It must
                // already be set when the window is mapped, and must match exactly.
                if (m_display.windowName(map->window) == program.title())
                    program.window = map->window;
            });
        }
        // A window placed elsewhere could be on the other monitor, or cover the other program's
        // button, and the figures would be filed under the wrong monitor.
        if (m_display.toRoot(program.window, 0, 0) != std::pair{x, y})
            die(program.label() + ": the window was not put where -geometry said");
    }

    // After `idle` with the pointer elsewhere (the gap between presses when not given).
    PressResult press(Program &program, bool expectBackup,
                      std::optional<std::chrono::milliseconds> idle = {}) {
        // Events left from the previous press, or from the other program, would otherwise be taken
        // for answers to this one.
        drain();
        // The pointer rests away from the button, then comes to it shortly before the press.
        m_display.pointerTo(5, 5);
        // The last 100 ms of the idle time pass with the pointer on the button: a 1000 ms gap is
        // 900 ms away and 100 ms on it. The floor of 200 ms in main keeps this difference
        // positive.
        std::this_thread::sleep_for(idle.value_or(m_gap) - std::chrono::milliseconds(100));
        const auto [x, y] =
            m_display.toRoot(program.window, program.buttonPoint.first, program.buttonPoint.second);
        m_display.pointerTo(x, y);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        // Throws away what the arrival of the pointer caused, so the handlers below start from an
        // empty queue.
        drain();

        const auto start = m_display.click();
        PressResult result;
        xcb_window_t dialog = XCB_WINDOW_NONE;
        const auto deadline = start + std::chrono::seconds(30);
        // Dialog and backup may come in either order. Without an expected backup the dialog alone
        // ends the loop.
        while (dialog == XCB_WINDOW_NONE || (expectBackup && !result.backup)) {
            if (Clock::now() > deadline)
                die(program.label() + ": the press gave no " + (dialog ? "backup" : "dialog") +
                    " within 30 s");
            waitFor(
                std::chrono::milliseconds(200),
                [&](const xcb_generic_event_t *event) {
                    if ((event->response_type & 0x7f) != XCB_MAP_NOTIFY)
                        return;
                    const auto *map = reinterpret_cast<const xcb_map_notify_event_t *>(event);
                    // Tooltips and menus are override-redirect; the dialog is the first ordinary window
                    // mapped.
                    if (dialog == XCB_WINDOW_NONE && !map->override_redirect &&
                        map->window != program.window) {
                        dialog = map->window;
                        // The time is taken when the event is handled here, so it includes the
                        // server's delivery and the wake-up of this process, equally for both
                        // programs.
                        result.dialog = msBetween(start, Clock::now());
                    }
                },
                [&](const inotify_event &event) {
                    // The name field is present only when len is not zero. Only the first .jpg
                    // counts, so a later file can't overwrite the time.
                    const std::string name = event.len ? event.name : "";
                    if (event.wd == program.watch && !result.backup && name.ends_with(".jpg"))
                        result.backup = msBetween(start, Clock::now());
                });
        }
        // Closed only after everything wanted has arrived, so that closing does not compete with
        // the work being timed.
        m_display.close(dialog);
        bool gone = false;
        // The next press must not meet a dialog that is still open. The deadline is still the one
        // counted from the press, so press and closing share the same 30 s.
        while (!gone) {
            if (Clock::now() > deadline)
                die(program.label() + ": the dialog stayed open");
            waitFor(std::chrono::milliseconds(200), [&](const xcb_generic_event_t *event) {
                const int type = event->response_type & 0x7f;
                // A dialog that is merely hidden is unmapped and never destroyed, so either event
                // is enough.
                if (type == XCB_UNMAP_NOTIFY &&
                    reinterpret_cast<const xcb_unmap_notify_event_t *>(event)->window == dialog)
                    gone = true;
                if (type == XCB_DESTROY_NOTIFY &&
                    reinterpret_cast<const xcb_destroy_notify_event_t *>(event)->window == dialog)
                    gone = true;
            });
        }
        return result;
    }

    Display &display() { return m_display; }

private:
    using XHandler = std::function<void(const xcb_generic_event_t *)>;
    using FileHandler = std::function<void(const inotify_event &)>;

    // Waits up to `limit` for X events or file events and hands each to its handler.
    void waitFor(std::chrono::milliseconds limit, const XHandler &onX, const FileHandler &onFile = {}) {
        // One poll covers both sources, so a file event wakes the driver as promptly as an X
        // event.
        pollfd fds[2] = {{m_display.fd(), POLLIN, 0}, {m_inotify, POLLIN, 0}};
        ::poll(fds, 2, int(limit.count()));
        // Emptied whatever poll reported: xcb may have read events into its own queue while
        // waiting for a reply, as windowName does, and then the socket shows nothing to read.
        while (Reply<xcb_generic_event_t> event{m_display.poll()})
            onX(event.get());
        // The records are read in place through a cast pointer, so the buffer needs the alignment
        // of inotify_event.
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(m_inotify, buffer, sizeof buffer);
            if (n <= 0)
                break;
            // Records vary in length: a fixed header, then len bytes of name including padding. A
            // 16-byte header with len 32 moves on by 48.
            for (ssize_t at = 0; at < n;) {
                const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
                // Without a handler the file events are still consumed, and lost. drain relies on
                // this.
                if (onFile)
                    onFile(*event);
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
    }
    // A zero limit makes poll return at once, so this discards what is pending and waits for
    // nothing.
    void drain() {
        waitFor(std::chrono::milliseconds(0), [](const xcb_generic_event_t *) {});
    }

    Display m_display;
    int m_inotify = -1;
    std::chrono::milliseconds m_gap;
};

// The wait is the same constant for both programs. Taking it off shows what the programs
// themselves need, and leaves differences between them unchanged.
std::vector<double> withoutWait(const std::vector<double> &times) {
    std::vector<double> result;
    for (double v : times)
        result.push_back(v - kSettleMs);
    return result;
}

// The times of one program to one output: the first press of each start, and the presses after it.
struct Series {
    // first gets one value per start; later gets as many values as there are presses, over all
    // starts together.
    std::vector<double> first, later;
};

// One table row: what was timed, on which monitor, for the real program and the yardstick. Both
// tables are printed from the same outcomes.
struct Outcome {
    std::string what, monitor;
    Series real, minimal;
};

// The ratio uses whole times, because a person waits through the settle time too. If the wait were
// 100 ms, medians of 120 and 110 would print as 20 against 10, a difference of +10 and a ratio of
// 1.09x.
void printLaterRow(const Outcome &o) {
    const Stats r = statsOf(withoutWait(o.real.later)), m = statsOf(withoutWait(o.minimal.later));
    const Stats rAll = statsOf(o.real.later), mAll = statsOf(o.minimal.later);
    std::printf(
        "| %-28s | %-9s | %7.1f | %7.1f | %7.1f | %7.1f | %+7.1f | %+7.1f | %5.2fx | %7.1f | %7.1f |\n",
        o.what.c_str(), o.monitor.c_str(), r.median, r.p90, m.median, m.p90, r.median - m.median,
        r.p90 - m.p90, rAll.median / mAll.median, r.max, m.max);
}

// How far the real program's first-press median may lie above its later median. The minimal
// program's figures are shown beside it but not judged.
constexpr double kFirstPressGoalMs = 10;

// Medians of 42 first and 35 later give +7.0 and "yes". A first press faster than the later ones
// gives a negative difference, which also meets the goal.
void printFirstRow(const Outcome &o) {
    const double first = statsOf(withoutWait(o.real.first)).median;
    const double later = statsOf(withoutWait(o.real.later)).median;
    const double minimalFirst = statsOf(withoutWait(o.minimal.first)).median;
    const double minimalLater = statsOf(withoutWait(o.minimal.later)).median;
    std::string each;
    // The single values are listed because a median over a few starts hides an outlier.
    for (double v : withoutWait(o.real.first)) {
        char text[16];
        std::snprintf(text, sizeof text, "%s%.1f", each.empty() ? "" : " ", v);
        each += text;
    }
    const std::string what = "first press after start: " + o.what;
    std::printf("| %-48s | %-9s | %7.1f | %7.1f | %+7.1f | %7.1f | %7.1f | %+8.1f | <= %+.0f | %-4s | %s |\n",
                what.c_str(), o.monitor.c_str(), first, later, first - later, minimalFirst, minimalLater,
                minimalFirst - minimalLater, kFirstPressGoalMs,
                first - later <= kFirstPressGoalMs ? "yes" : "no", each.c_str());
}

// Rules are two characters wider than their column, for the blanks on both sides: a %-28s column
// needs dashes(30).
std::string dashes(std::size_t n) {
    return std::string(n, '-');
}

} // namespace

int main(int argc, char **argv) {
    int presses = 15;
    int starts = 3;
    int gapMs = 1000;
    int firstIdleMs = 1500;
    fs::path work;
    std::vector<std::string> programs;
    // An option that comes last, without its value, falls through to the program list and so
    // normally ends in the usage message.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // atoi gives 0 for text that is not a number, which the lower bound turns into 1. The two
        // idle times have a floor of 200 instead, since press spends 100 ms of them on the button.
        if (arg == "--presses" && i + 1 < argc)
            presses = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--starts" && i + 1 < argc)
            starts = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--gap-ms" && i + 1 < argc)
            gapMs = std::max(200, std::atoi(argv[++i]));
        else if (arg == "--first-idle-ms" && i + 1 < argc)
            firstIdleMs = std::max(200, std::atoi(argv[++i]));
        else if (arg == "--work" && i + 1 < argc)
            work = argv[++i];
        else
            programs.push_back(arg);
    }
    if (programs.size() != 2 || work.empty()) {
        std::fprintf(
            stderr,
            "usage: %s [--presses N] [--starts N] [--gap-ms MS] [--first-idle-ms MS] --work DIR PRAVELO "
            "MINIMAL_PRESS_APP\n",
            argv[0]);
        return 2;
    }

    Bench bench{std::chrono::milliseconds(gapMs)};
    std::vector<std::pair<std::string, xcb_rectangle_t>> monitors;
    for (const auto &m : bench.display().monitors()) {
        if (m.first == "1920x1080" || m.first == "3840x2160")
            monitors.push_back(m);
    }
    if (monitors.size() != 2)
        die("needs one 1920x1080 and one 3840x2160 monitor");
    {
        // The same pictures as the in-process figures: what is on screen sets the encoder's work.
        std::vector<std::pair<QImage, QPoint>> pictures;
        // The label goes into the file name, as in desktop1920x1080.png, and the monitor's corner
        // tells where in the root window the picture belongs.
        for (const auto &[name, bounds] : monitors)
            pictures.push_back(
                {pravelo::bench::loadBenchImage(
                     QStringLiteral("desktop%1.png").arg(QString::fromStdString(name)), QImage::Format_RGB32),
                 QPoint(bounds.x, bounds.y)});
        pravelo::bench::paintRoot(bench.display().connection(), pictures);
    }

    std::vector<Outcome> outcomes;
    for (const bool printMode : {true, false}) {
        // Each mode has its own folders, so neither settings nor backups of one mode are seen by
        // the other.
        const fs::path base = work / (printMode ? "print" : "clipboard");
        const fs::path realDir = base / "pravelo", minimalDir = base / "minimal";
        fs::create_directories(realDir);
        fs::create_directories(minimalDir);
        // The program is copied next to its settings file and its BACKUP folder, and runs from
        // that copy. A leftover copy of an earlier run is replaced.
        const fs::path realExe = realDir / fs::path(programs[0]).filename();
        const fs::path minimalExe = minimalDir / fs::path(programs[1]).filename();
        fs::copy_file(programs[0], realExe, fs::copy_options::overwrite_existing);
        fs::copy_file(programs[1], minimalExe, fs::copy_options::overwrite_existing);
        // Must be written before the first launch. The two modes differ only in the last value, 1
        // for print and 3 for clipboard.
        pravelo::writeSettings(
            realDir / pravelo::pathFromUtf8(pravelo::kSettingsFileName),
            pravelo::StoredSettings{std::string(pravelo::kDefaultNameLine), 270, printMode ? 1 : 3});

        Program real("Pravelo", std::string(pravelo::kVersionLine), realDir, {realExe.string()});
        Program minimal("minimal", "Minimal press", minimalDir,
                        {minimalExe.string(), printMode ? "print" : "clipboard"});
        real.buttonPoint = {36, 14}; // the capture button's middle

        for (const auto &[name, bounds] : monitors) {
            Series realBackup, minimalBackup, realDialog, minimalDialog;
            // The address of the program decides which pair of series receives the values. A
            // backup time is stored only when there is one.
            const auto record = [&](const Program *p, const PressResult &r, bool first) {
                Series &dialog = p == &real ? realDialog : minimalDialog;
                Series &backup = p == &real ? realBackup : minimalBackup;
                (first ? dialog.first : dialog.later).push_back(r.dialog);
                if (r.backup)
                    (first ? backup.first : backup.later).push_back(*r.backup);
            };
            for (int start = 0; start < starts; ++start) {
                // Started on the monitor to be copied, as on a machine with that one monitor: what the
                // program sets up once shown is sized by the monitor it shows on. The two must not cover each
                // other's button.
                for (Program *p : {&real, &minimal}) {
                    bench.launch(*p, bounds.x + 100, bounds.y + (p == &real ? 100 : 300));
                    // The window's size is not known before it is mapped, so the button point can
                    // only be set after launch.
                    if (p == &minimal) {
                        const auto [mw, mh] = bench.display().size(minimal.window);
                        minimal.buttonPoint = {mw / 2, mh / 2};
                    }
                    // Pressed right after its own launch: the real program's first press is over
                    // before the minimal one is even started.
                    record(p, bench.press(*p, printMode, std::chrono::milliseconds(firstIdleMs)), true);
                }
                // Spreads the presses without losing any to rounding: 16 over 3 starts gives 5, 5
                // and 6. With fewer presses than starts some starts get none, but the sum still
                // equals presses.
                const int later = presses * (start + 1) / starts - presses * start / starts;
                for (int i = 0; i < later; ++i) {
                    // Taking turns press by press lets a change in the machine's load fall on both
                    // programs alike.
                    for (Program *p : {&real, &minimal})
                        record(p, bench.press(*p, printMode), false);
                }
                real.stop();
                minimal.stop();
                // Progress goes to stderr, so stdout holds nothing but the tables.
                std::fprintf(stderr, "%s %s start %d: first press %.1f / minimal %.1f ms after the wait\n",
                             printMode ? "print" : "clipboard", name.c_str(), start + 1,
                             realDialog.first.back() - kSettleMs, minimalDialog.first.back() - kSettleMs);
            }
            if (printMode) {
                outcomes.push_back({"backup on disk", name, realBackup, minimalBackup});
                outcomes.push_back({"print dialog mapped", name, realDialog, minimalDialog});
            } else {
                outcomes.push_back({"confirmation box mapped", name, realDialog, minimalDialog});
            }
        }
    }

    std::printf(
        "Press timed from outside: %d presses per program and monitor after a %d ms idle gap, in turns, "
        "over %d fresh starts;\nms from the XTest press, the %g ms settle wait taken off (ratio: whole "
        "times).\n\n",
        presses, gapMs, starts, kSettleMs);
    // The widths here, in the rule below and in printLaterRow must be changed together.
    std::printf("| %-28s | %-9s | %7s | %7s | %7s | %7s | %7s | %7s | %6s | %7s | %7s |\n",
                "from the press to", "monitor", "median", "p90", "minimal", "min p90", "diff", "p90 diff",
                "ratio", "max", "min max");
    std::printf("|%s|%s|%s|%s|%s|%s|%s|%s|%s|%s|%s|\n", dashes(30).c_str(), dashes(11).c_str(),
                dashes(9).c_str(), dashes(9).c_str(), dashes(9).c_str(), dashes(9).c_str(), dashes(9).c_str(),
                dashes(10).c_str(), dashes(8).c_str(), dashes(9).c_str(), dashes(9).c_str());
    for (const Outcome &o : outcomes)
        printLaterRow(o);

    std::printf(
        "\nThe first press of each program started afresh on the monitor, after %d ms idle from its window "
        "mapped: median over %d starts,\nagainst the median of the presses after it (\"later\"); ms "
        "after the wait. Goal: first within %g ms of later.\n\n",
        firstIdleMs, starts, kFirstPressGoalMs);
    // Shares its column widths with printFirstRow.
    std::printf("| %-48s | %-9s | %7s | %7s | %7s | %7s | %7s | %8s | %-6s | %-4s | %s |\n",
                "from the press to", "monitor", "first", "later", "diff", "minimal", "min lat", "min diff",
                "goal", "met", "first press of each start");
    std::printf("|%s|%s|%s|%s|%s|%s|%s|%s|%s|%s|%s|\n", dashes(50).c_str(), dashes(11).c_str(),
                dashes(9).c_str(), dashes(9).c_str(), dashes(9).c_str(), dashes(9).c_str(), dashes(9).c_str(),
                dashes(10).c_str(), dashes(8).c_str(), dashes(6).c_str(), dashes(27).c_str());
    for (const Outcome &o : outcomes)
        printFirstRow(o);
    return 0;
}
