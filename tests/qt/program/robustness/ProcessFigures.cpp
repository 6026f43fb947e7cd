/*
 * Takes one sample of the process's memory, descriptors and shared memory by parsing text under
 * /proc. A source that cannot be opened leaves its figure at zero, and callers compare two samples
 * rather than judge one.
 */
#include "qt/program/robustness/ProcessFigures.h"

#include <QDir>
#include <QFile>

#include <unistd.h>

namespace pravelo::testing {

ProcessFigures ProcessFigures::now() {
    ProcessFigures figures;
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly))
        for (const QByteArray &line : status.readAll().split('\n'))
            if (line.startsWith("VmRSS:"))
                figures.residentKb = line.mid(6).trimmed().split(' ').front().toLongLong();
    // System admits sockets, pipes and devices; Files alone would count only regular files.
    figures.openFiles =
        int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System).size());
    // Columns: key shmid perms size cpid lpid ...
    QFile shm(QStringLiteral("/proc/sysvipc/shm"));
    if (shm.open(QIODevice::ReadOnly)) {
        const QList<QByteArray> lines = shm.readAll().split('\n');
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QList<QByteArray> columns = lines[i].simplified().split(' ');
            // The fifth column is the creator's pid; the size check skips the empty last line.
            if (columns.size() > 4 && columns[4].toLongLong() == ::getpid())
                ++figures.sharedMemorySegments;
        }
    }
    return figures;
}

} // namespace pravelo::testing
