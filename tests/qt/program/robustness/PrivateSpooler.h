#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace pravelo::testing {

// A print spooler of our own, so that stopping it disturbs no one else's jobs: its own configuration,
// spool and socket in a temporary folder, and one raw queue "PDF" that keeps every job's document.
class PrivateSpooler {
public:
    PrivateSpooler();
    ~PrivateSpooler();
    PrivateSpooler(const PrivateSpooler &) = delete;
    PrivateSpooler &operator=(const PrivateSpooler &) = delete;

    // Empty on success, else why it could not start.
    QString start();
    // Stops it the way an administrator would, and waits until it is gone.
    void stop();
    bool isRunning() const { return m_cupsd.state() != QProcess::NotRunning; }

    QString socketPath() const { return m_dir.filePath(QStringLiteral("cups.sock")); }
    // The documents of the jobs it accepted, oldest first.
    QByteArrayList jobDocuments() const;
    // Makes this process's printing go to this spooler (the library keeps the server it saw first).
    void useInThisProcess() const;

private:
    QString runTool(const QString &program, const QStringList &arguments) const;

    QTemporaryDir m_dir;
    QProcess m_cupsd;
    bool m_queueAdded = false;
};

} // namespace pravelo::testing
