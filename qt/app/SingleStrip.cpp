/*
 * Whoever gets the lock in claim() serves a local socket, and a start that finds it taken becomes
 * a short-lived client of that socket. Both sides build the socket's path from m_folder, so they
 * meet only when that folder is the same. Requests arrive through the event loop and look up
 * m_raise at that moment, so the callback may be set after claim().
 */
#include "qt/app/SingleStrip.h"

#include "base/Text.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>

#include <unistd.h>

namespace pravelo {

namespace {

constexpr char kRaise[] = "raise\n";
// A start while the first is still coming up waits this long for its socket.
constexpr int kAnswerMilliseconds = 5000;

} // namespace

QString SingleStrip::defaultFolder() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir(runtime).exists())
        return runtime;
    // The temporary folder is shared between users, so the name carries the user id: uid 1000 gets
    // "pravelo-1000".
    const QString own = QDir::temp().filePath(QStringLiteral("pravelo-%1").arg(::getuid()));
    QDir().mkpath(own);
    QFile::setPermissions(own, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return own;
}

SingleStrip::SingleStrip(QString folder) : m_folder(std::move(folder)) {}

SingleStrip::~SingleStrip() = default;

bool SingleStrip::claim() {
    const QString lockPath = QDir(m_folder).filePath(QStringLiteral("pravelo-strip.lock"));
    m_lock = std::make_unique<FileLock>(pathFromUtf8(lockPath.toStdString()), std::chrono::milliseconds(0));
    if (m_lock->state() == FileLock::State::Busy) {
        m_lock.reset();
        askRunningToRaise();
        return false;
    }
    // Held, or no lock to be had at all (a runtime folder that takes no file): the strip runs either way.
    const QString socketPath = QDir(m_folder).filePath(QStringLiteral("pravelo-strip.socket"));
    // A socket file left by a crash would make listen() fail because the address is taken.
    QLocalServer::removeServer(socketPath);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        // One signal can stand for several waiting connections, so the queue is emptied each time.
        while (QLocalSocket *socket = m_server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                if (socket->readAll().contains("raise") && m_raise)
                    m_raise();
                socket->disconnectFromServer();
            });
        }
    });
    m_server->listen(socketPath);
    return true;
}

bool SingleStrip::askRunningToRaise() {
    const QString socketPath = QDir(m_folder).filePath(QStringLiteral("pravelo-strip.socket"));
    // One deadline covers all attempts, connecting and writing together; an attempt begun at its
    // very end still gets 1 ms.
    const QDeadlineTimer deadline(kAnswerMilliseconds);
    while (!deadline.hasExpired()) {
        QLocalSocket socket;
        socket.connectToServer(socketPath);
        if (socket.waitForConnected(int(std::max<qint64>(1, deadline.remainingTime())))) {
            socket.write(kRaise);
            // write() only fills a buffer, and the socket goes away on return, so the bytes must
            // be out first.
            return socket.waitForBytesWritten(int(std::max<qint64>(1, deadline.remainingTime())));
        }
        // The first strip holds the lock but does not listen yet.
        QThread::msleep(50);
    }
    return false;
}

} // namespace pravelo
