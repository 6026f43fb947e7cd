/*
 * Runs cupsd as a child process inside a temporary folder and drives it with the command-line
 * tools. The constructor only lays out folders and the two configuration files; start() launches
 * the daemon, polls it until it answers and adds the queue once. Printed documents stay in the
 * spool folder, where jobDocuments() reads them back. The folder outlives stop(), so a stopped
 * spooler can be started again with its queue still configured.
 */
#include "qt/program/robustness/PrivateSpooler.h"

#include <QDir>
#include <QFile>
#include <QThread>

#include <csignal>
#include <dlfcn.h>

namespace pravelo::testing {

namespace {
bool writeText(const QString &path, const QString &text) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text.toUtf8()) == text.toUtf8().size();
}
} // namespace

PrivateSpooler::PrivateSpooler() {
    const QDir root(m_dir.path());
    for (const char *sub : {"etc", "etc/ppd", "state", "cache", "spool", "tmp", "log", "out"})
        root.mkpath(QString::fromLatin1(sub));
    // The spooler's helpers run as another user and must reach their folders.
    QFile::setPermissions(m_dir.path(), QFile::Permissions(0x7755));
    // Each hex digit is one class: owner, current user, group, others. 7777 lets any account write
    // to out, while 7755 above lets others only read and enter.
    QFile::setPermissions(root.filePath(QStringLiteral("out")), QFile::Permissions(0x7777));
    const QString r = m_dir.path();
    // PreserveJobFiles keeps documents after their job has ended, which jobDocuments() relies on.
    writeText(root.filePath(QStringLiteral("etc/cupsd.conf")),
              QStringLiteral("LogLevel warn\nListen %1\nBrowsing Off\nWebInterface No\nPreserveJobFiles Yes\n"
                             "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                             "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n")
                  .arg(socketPath()));
    // One arg(r) fills each %1, so configuration, state, cache, spool and logs all stay in the
    // temporary folder.
    writeText(
        root.filePath(QStringLiteral("etc/cups-files.conf")),
        QStringLiteral("ServerRoot %1/etc\nStateDir %1/state\nCacheDir %1/cache\nRequestRoot %1/spool\n"
                       "TempDir %1/tmp\nServerBin /usr/lib/cups\nDataDir /usr/share/cups\n"
                       "AccessLog %1/log/access_log\nErrorLog %1/log/error_log\nPageLog %1/log/page_log\n"
                       "FileDevice Yes\nSandboxing Relaxed\nSystemGroup root\n")
            .arg(r));
}

// Must run before the members go: m_cupsd is destroyed first and m_dir last, so the folder is
// removed only after the process has been dealt with.
PrivateSpooler::~PrivateSpooler() {
    stop();
}

// Returns an empty string on success, else a reason that is never empty, even when the tool fails
// silently. A program that cannot be started is also reported as not finished.
QString PrivateSpooler::runTool(const QString &program, const QStringList &arguments) const {
    QProcess tool;
    tool.setProcessChannelMode(QProcess::MergedChannels);
    tool.start(program, arguments);
    if (!tool.waitForFinished(15000))
        return program + QStringLiteral(" did not finish");
    if (tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0)
        return program + QStringLiteral(": ") + QString::fromLocal8Bit(tool.readAll()).trimmed();
    return {};
}

QString PrivateSpooler::start() {
    if (isRunning())
        return {};
    const QString conf = m_dir.filePath(QStringLiteral("etc/"));
    m_cupsd.setProcessChannelMode(QProcess::MergedChannels);
    // With -f cupsd stays in the foreground, so m_cupsd tracks the daemon itself and stop()
    // signals the right process.
    m_cupsd.start(QStringLiteral("/usr/sbin/cupsd"),
                  {QStringLiteral("-f"), QStringLiteral("-c"), conf + QStringLiteral("cupsd.conf"),
                   QStringLiteral("-s"), conf + QStringLiteral("cups-files.conf")});
    if (!m_cupsd.waitForStarted(5000))
        return QStringLiteral("cupsd does not start: ") + m_cupsd.errorString();
    QString why = QStringLiteral("cupsd is not ready");
    // A started process is not yet listening, so ask up to 100 times with 100 ms between tries.
    for (int i = 0; i < 100 && isRunning(); ++i) {
        // lpstat -r ends well either way; only its text tells.
        QProcess lpstat;
        lpstat.start(QStringLiteral("lpstat"), {QStringLiteral("-h"), socketPath(), QStringLiteral("-r")});
        lpstat.waitForFinished(5000);
        if (lpstat.readAllStandardOutput().contains("scheduler is running")) {
            why.clear();
            break;
        }
        QThread::msleep(100);
    }
    if (!isRunning()) {
        QFile log(m_dir.filePath(QStringLiteral("log/error_log")));
        log.open(QIODevice::ReadOnly);
        return QStringLiteral("cupsd ended: ") + QString::fromLocal8Bit(m_cupsd.readAll() + log.readAll());
    }
    if (!why.isEmpty())
        return why;
    // The queue is kept in the server's own configuration, so a restart finds it again.
    if (!m_queueAdded) {
        // The place of -E matters: after -p it enables the queue and makes it accept jobs, before
        // it would ask for encryption.
        why = runTool(QStringLiteral("lpadmin"),
                      {QStringLiteral("-h"), socketPath(), QStringLiteral("-p"), QStringLiteral("PDF"),
                       QStringLiteral("-E"), QStringLiteral("-v"), QStringLiteral("file:///dev/null")});
        // A complaint that mentions deprecation does not count as a failure.
        if (!why.isEmpty() && !why.contains(QStringLiteral("deprecated")))
            return why;
        m_queueAdded = true;
    }
    return {};
}

void PrivateSpooler::stop() {
    if (!isRunning())
        return;
    ::kill(pid_t(m_cupsd.processId()), SIGTERM);
    // This wait also moves m_cupsd to NotRunning without an event loop, so start() can launch it
    // again.
    m_cupsd.waitForFinished(15000);
}

QByteArrayList PrivateSpooler::jobDocuments() const {
    QByteArrayList documents;
    const QDir spool(m_dir.filePath(QStringLiteral("spool")));
    // Data files begin with d and control files with c; sorting by name follows the zero-padded
    // job numbers.
    for (const QString &name : spool.entryList({QStringLiteral("d*")}, QDir::Files, QDir::Name)) {
        QFile file(spool.filePath(name));
        if (file.open(QIODevice::ReadOnly))
            documents.append(file.readAll());
    }
    return documents;
}

void PrivateSpooler::useInThisProcess() const {
    const QByteArray socket = QFile::encodeName(socketPath());
    qputenv("CUPS_SERVER", socket);
    // The same library Qt's print plugin loads later; it keeps the first server it saw, so set it there too.
    if (void *cups = ::dlopen("libcups.so.2", RTLD_NOW | RTLD_GLOBAL))
        if (auto setServer = reinterpret_cast<void (*)(const char *)>(::dlsym(cups, "cupsSetServer")))
            setServer(socket.constData());
}

} // namespace pravelo::testing
