#include "qt/support/OrdinaryUser.h"

#include <QDirIterator>
#include <QFile>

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

Ids ordinaryUser() {
    const char *name = std::getenv("TEST_USER");
    const passwd *user = getpwnam(name && *name ? name : "pravelo-test");
    if (!user)
        user = getpwnam("nobody");
    return user ? Ids{user->pw_uid, user->pw_gid} : Ids{65534, 65534};
}

bool readAll(int fd, QByteArray &out) {
    char buffer[4096];
    while (true) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0)
            return true;
        if (n < 0)
            return false;
        out.append(buffer, n);
    }
}

} // namespace

bool giveToOrdinaryUser(const QString &path) {
    if (geteuid() != 0)
        return true;
    const Ids ids = ordinaryUser();
    bool ok = ::lchown(QFile::encodeName(path).constData(), ids.uid, ids.gid) == 0;
    QDirIterator it(path, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        ok = ::lchown(QFile::encodeName(it.next()).constData(), ids.uid, ids.gid) == 0 && ok;
    return ok;
}

std::optional<QByteArray> runAsOrdinaryUser(const std::function<QByteArray()> &work) {
    if (geteuid() != 0)
        return work();
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return std::nullopt;
    const Ids ids = ordinaryUser();
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeFds[0]);
        if (::setgroups(0, nullptr) != 0 || ::setresgid(ids.gid, ids.gid, ids.gid) != 0 ||
            ::setresuid(ids.uid, ids.uid, ids.uid) != 0)
            ::_exit(2);
        const QByteArray result = work();
        const bool written = ::write(pipeFds[1], result.constData(), size_t(result.size())) == result.size();
        ::_exit(written ? 0 : 3);
    }
    ::close(pipeFds[1]);
    QByteArray result;
    const bool read = child > 0 && readAll(pipeFds[0], result);
    ::close(pipeFds[0]);
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0 || !read)
        return std::nullopt;
    return result;
}

} // namespace pravelo::testing
