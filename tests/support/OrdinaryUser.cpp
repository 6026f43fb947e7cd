/*
 * Lets tests that run as root do part of their work without root's rights. A test first hands its
 * files over with giveToOrdinaryUser, then passes the checks to runAsOrdinaryUser, which forks,
 * drops the ids and sends the result string back through a pipe. When the process is not root,
 * both skip this and the work runs in place.
 */
#include "support/OrdinaryUser.h"

#include <cstdlib>
#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

namespace pravelo::testing {

namespace {

struct Ids {
    uid_t uid;
    gid_t gid;
};

// An unset or empty TEST_USER means "pravelo-test"; an unknown name falls back to "nobody", and
// failing that to 65534 for both ids.
Ids ordinaryUser() {
    const char *name = std::getenv("TEST_USER");
    const passwd *user = getpwnam(name && *name ? name : "pravelo-test");
    if (!user)
        user = getpwnam("nobody");
    return user ? Ids{user->pw_uid, user->pw_gid} : Ids{65534, 65534};
}

// Ends only when every write end of the pipe is closed.
bool readAll(int fd, std::string &out) {
    char buffer[4096];
    while (true) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0)
            return true;
        if (n < 0)
            return false;
        out.append(buffer, static_cast<std::size_t>(n));
    }
}

} // namespace

bool giveToOrdinaryUser(const std::filesystem::path &path) {
    if (geteuid() != 0)
        return true;
    const Ids ids = ordinaryUser();
    bool ok = ::lchown(path.c_str(), ids.uid, ids.gid) == 0;
    std::error_code error;
    // Links are changed themselves, not their targets, and one failure does not stop the rest.
    for (auto it = std::filesystem::recursive_directory_iterator(path, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error))
        ok = ::lchown(it->path().c_str(), ids.uid, ids.gid) == 0 && ok;
    return ok && !error;
}

std::optional<std::string> runAsOrdinaryUser(const std::function<std::string()> &work) {
    if (geteuid() != 0)
        return work();
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return std::nullopt;
    const Ids ids = ordinaryUser();
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeFds[0]);
        // Groups go first and the user id last, since giving up root also gives up the right to
        // change groups.
        if (::setgroups(0, nullptr) != 0 || ::setresgid(ids.gid, ids.gid, ids.gid) != 0 ||
            ::setresuid(ids.uid, ids.uid, ids.uid) != 0)
            ::_exit(2);
        const std::string result = work();
        const bool written = ::write(pipeFds[1], result.data(), result.size()) == ssize_t(result.size());
        ::_exit(written ? 0 : 3);
    }
    ::close(pipeFds[1]);
    std::string result;
    // Read before waiting: a child with more output than the pipe holds would otherwise block and
    // never exit.
    const bool read = child > 0 && readAll(pipeFds[0], result);
    ::close(pipeFds[0]);
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0 || !read)
        return std::nullopt;
    return result;
}

} // namespace pravelo::testing
