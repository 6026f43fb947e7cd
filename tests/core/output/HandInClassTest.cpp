// A whole class pressing at once: many processes hand pictures into one folder in the same second.
#include "base/Text.h"
#include "output/HandInName.h"
#include "support/FileBytes.h"
#include "support/HandInPayload.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <set>
#include <string>
#include <vector>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <spawn.h>
#include <sys/wait.h>
extern char **environ;
#endif

namespace pravelo {
namespace {

namespace fs = std::filesystem;

constexpr int kPupils = 40;

#ifdef _WIN32
// The build names the writer by its Unix path when the tests run under Wine.
std::wstring writerPath() {
    std::string path = PRAVELO_HANDIN_WRITER;
    // Under Wine a path such as /build/w becomes Z:\build\w, Z: being the drive Wine maps to the
    // Unix root. A path that does not start with a slash is left as it is.
    if (!path.empty() && path.front() == '/') {
        path = "Z:" + path;
        for (char &c : path)
            c = c == '/' ? '\\' : c;
    }
    return pathFromUtf8(path).wstring();
}

class Writers {
public:
    void start(const std::vector<std::string> &arguments) {
        std::wstring line = L"\"" + writerPath() + L"\"";
        // The quotes keep a folder with blanks in its path together as one argument.
        for (const std::string &argument : arguments)
            line += L" \"" + pathFromUtf8(argument).wstring() + L"\"";
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process{};
        // CreateProcessW may write into the command line it is given, so it gets the string's own
        // buffer and not a constant.
        ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                   &startup, &process))
            << GetLastError();
        // The thread handle is not needed again; the process handle stays open until waitAll has
        // read the exit code.
        CloseHandle(process.hThread);
        m_processes.push_back(process.hProcess);
    }
    // How many ended well.
    int waitAll() {
        int good = 0;
        for (const HANDLE process : m_processes) {
            WaitForSingleObject(process, INFINITE);
            // Starts as a failure, so a process whose exit code cannot be read is not counted as
            // good.
            DWORD code = 1;
            GetExitCodeProcess(process, &code);
            good += code == 0;
            CloseHandle(process);
        }
        return good;
    }

private:
    std::vector<HANDLE> m_processes;
};
#else
class Writers {
public:
    void start(const std::vector<std::string> &arguments) {
        // argv will point into these strings, so the vector must be complete before the first
        // pointer is taken and must not change until posix_spawn has returned.
        std::vector<std::string> all{PRAVELO_HANDIN_WRITER};
        all.insert(all.end(), arguments.begin(), arguments.end());
        std::vector<char *> argv;
        for (std::string &argument : all)
            argv.push_back(argument.data());
        // posix_spawn finds the end of the arguments by this null pointer.
        argv.push_back(nullptr);
        pid_t pid = 0;
        // A failed assertion leaves only start() and records no pid, so waitAll then counts one
        // writer fewer.
        ASSERT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0);
        m_processes.push_back(pid);
    }
    int waitAll() {
        int good = 0;
        for (const pid_t pid : m_processes) {
            int status = 0;
            waitpid(pid, &status, 0);
            // A writer killed by a signal has no exit status, so WIFEXITED is asked first and such
            // a process does not count.
            good += WIFEXITED(status) && WEXITSTATUS(status) == 0;
        }
        return good;
    }

private:
    std::vector<pid_t> m_processes;
};
#endif

TEST(HandInClass, FortyPressesInTheSameSecondGiveFortyWholePicturesNoneReplaced) {
    testing::TemporaryFolder folder;
    ASSERT_TRUE(folder.isValid());
    // Late enough for every writer to be up and waiting (Wine starts a process in a few tenths of a second).
    const auto start = std::chrono::system_clock::now() + std::chrono::seconds(4);
    // The moment travels as milliseconds since the epoch, which each writer turns back into a
    // system clock time to sleep until.
    const long long startMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(start.time_since_epoch()).count();
    Writers writers;
    for (int pupil = 0; pupil < kPupils; ++pupil)
        writers.start({nativeUtf8(folder.path()), std::to_string(pupil), std::to_string(startMs)});
    // The folder is read only after the writers have ended, so no picture is still on its way.
    EXPECT_EQ(writers.waitAll(), kPupils);

    std::map<std::string, std::string> pictures;
    std::error_code error;
    for (fs::directory_iterator it(folder.path(), error), end; !error && it != end; it.increment(error))
        pictures[utf8FromPath(it->path().filename())] = testing::readBytes(it->path());
    ASSERT_EQ(pictures.size(), std::size_t(kPupils)) << "a picture was lost, or a temporary file stayed";

    std::set<std::string> expected;
    for (int pupil = 0; pupil < kPupils; ++pupil) {
        const std::vector<std::uint8_t> bytes = testing::handInPayload(pupil);
        expected.insert(std::string(bytes.begin(), bytes.end()));
    }
    std::set<std::string> found;
    for (const auto &[name, bytes] : pictures)
        found.insert(bytes);
    EXPECT_TRUE(found == expected) << "a picture is torn, or one replaced another";
    // The untouched template's twenty share one name, numbered; the others keep their own.
    const std::string nobody = handInFileName(testing::handInNameLine(0), testing::kHandInClock, ".png");
    EXPECT_EQ(pictures.count(nobody), 1u);
    // Number 1 adds no suffix, so twenty equal names run from the plain one through -2 up to -20,
    // which is 40 / 2.
    EXPECT_EQ(pictures.count(
                  handInFileName(testing::handInNameLine(0), testing::kHandInClock, ".png", kPupils / 2)),
              1u);
    EXPECT_EQ(pictures.count(handInFileName(testing::handInNameLine(1), testing::kHandInClock, ".png")), 1u);
}

} // namespace
} // namespace pravelo
