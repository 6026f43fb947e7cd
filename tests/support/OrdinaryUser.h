#pragma once

// POSIX only: root ignores permission bits, so checks of read-only folders and unreadable files run their
// work as an ordinary user.
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <grp.h>
#include <optional>
#include <pwd.h>
#include <string>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>

namespace pravelo::testing {

namespace ordinary_user_detail {

struct Ids {
    uid_t uid;
    gid_t gid;
};

inline Ids ordinaryUser() {
    const char *name = std::getenv("TEST_USER");
    const passwd *user = getpwnam(name && *name ? name : "pravelo-test");
    if (!user)
        user = getpwnam("nobody");
    return user ? Ids{user->pw_uid, user->pw_gid} : Ids{65534, 65534};
}

inline bool readAll(int fd, std::string &out) {
    char buffer[4096];
    while (true) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0)
            return true;
        if (n < 0)
            return false;
        out.append(buffer, std::size_t(n));
    }
}

} // namespace ordinary_user_detail

// Hands a folder and everything in it to that user (nothing to do when the tests already run as one).
inline bool giveToOrdinaryUser(const std::filesystem::path &path) {
    if (geteuid() != 0)
        return true;
    const ordinary_user_detail::Ids ids = ordinary_user_detail::ordinaryUser();
    bool ok = ::lchown(path.c_str(), ids.uid, ids.gid) == 0;
    std::error_code error;
    for (std::filesystem::recursive_directory_iterator it(path, error), end; !error && it != end;
         it.increment(error))
        ok = ::lchown(it->path().c_str(), ids.uid, ids.gid) == 0 && ok;
    return ok && !error;
}

// Runs `work` in a child process with the ids of $TEST_USER (or "nobody") when the tests run as root, and
// returns what it returned, for the parent to compare; nullopt when the child could not be run or did not
// finish.
inline std::optional<std::string> runAsOrdinaryUser(const std::function<std::string()> &work) {
    if (geteuid() != 0)
        return work();
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return std::nullopt;
    const ordinary_user_detail::Ids ids = ordinary_user_detail::ordinaryUser();
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeFds[0]);
        if (::setgroups(0, nullptr) != 0 || ::setresgid(ids.gid, ids.gid, ids.gid) != 0 ||
            ::setresuid(ids.uid, ids.uid, ids.uid) != 0)
            ::_exit(2);
        const std::string result = work();
        const bool written = ::write(pipeFds[1], result.data(), result.size()) == ssize_t(result.size());
        ::_exit(written ? 0 : 3);
    }
    ::close(pipeFds[1]);
    std::string result;
    const bool read = child > 0 && ordinary_user_detail::readAll(pipeFds[0], result);
    ::close(pipeFds[0]);
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0 || !read)
        return std::nullopt;
    return result;
}

} // namespace pravelo::testing
