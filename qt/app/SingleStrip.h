#pragma once

#include "base/FileLock.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QLocalServer;

namespace pravelo {

// One strip per user session. The first start holds a lock file in the user's runtime folder for as long as
// it runs and listens on a local socket beside it; a later start finds the lock taken, asks the running strip
// through the socket to come to the front, and ends. The lock, not the socket, decides: a socket left by a
// strip that crashed is taken over, and two starts at once cannot both win.
class SingleStrip final : public QObject {
    Q_OBJECT

public:
    // The runtime folder ($XDG_RUNTIME_DIR, else a folder of the user's own under the temporary folder).
    explicit SingleStrip(QString folder = defaultFolder());
    ~SingleStrip() override;

    // True when this start is the strip; false when another one runs and was asked to come forward (or did
    // not answer in time, and then this start ends all the same: two strips would print twice).
    bool claim();
    // What the running strip does when a later start asks.
    void onRaise(std::function<void()> raise) { m_raise = std::move(raise); }

    static QString defaultFolder();

private:
    bool askRunningToRaise();

    QString m_folder;
    std::unique_ptr<FileLock> m_lock;
    QLocalServer *m_server = nullptr;
    std::function<void()> m_raise;
};

} // namespace pravelo
