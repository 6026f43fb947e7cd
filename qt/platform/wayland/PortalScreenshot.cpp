/*
 * Asks the desktop portal for a screenshot and returns it as an image. take() starts a worker
 * thread, where request() makes the D-Bus call and runs an event loop until the answer, an error
 * or the timeout ends it. The result comes back as an Outcome, which take() turns into either a
 * picture, through readPicture(), or an AppError with a message. The portal answers in two steps:
 * the method's reply names a request object, and that object's Response signal carries the
 * picture's address.
 */
#include "qt/platform/wayland/PortalScreenshot.h"

#include "base/AppError.h"
#include "ports/ScreenSource.h"
#include "qt/platform/wayland/PortalPicture.h"

#include <QAtomicInteger>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <memory>

namespace pravelo {

namespace {

const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kScreenshotInterface = QStringLiteral("org.freedesktop.portal.Screenshot");
const QString kRequestInterface = QStringLiteral("org.freedesktop.portal.Request");

// How a request ended. The kind starts as NoAnswer, so an outcome that was never filled in reads
// as a timeout; uri is set for Answered alone.
struct Outcome {
    enum Kind { Answered, Cancelled, Refused, NoService, NoAnswer, Failed } kind = NoAnswer;
    QString uri;
    QString detail;
};

std::string failure(const QString &reason) {
    return screenCopyFailure(reason.toStdString());
}

// Sorts bus errors by the message the user will get. The timeout errors join the request's own
// timer under NoAnswer, and what fits no group keeps the error's name and text as detail.
Outcome fromError(const QDBusError &error) {
    switch (error.type()) {
    case QDBusError::ServiceUnknown:
    case QDBusError::UnknownObject:
    case QDBusError::UnknownInterface:
    case QDBusError::UnknownMethod:
        return {Outcome::NoService, {}, error.message()};
    case QDBusError::NoReply:
    case QDBusError::Timeout:
    case QDBusError::TimedOut:
        return {Outcome::NoAnswer, {}, {}};
    case QDBusError::AccessDenied:
        return {Outcome::Refused, {}, {}};
    default:
        return {Outcome::Failed, {}, error.name() + QStringLiteral(": ") + error.message()};
    }
}

// Receives the request's Response on the worker thread.
class ResponseReceiver : public QObject {
    Q_OBJECT
public:
    // Both references point at locals of request(), so the receiver must not outlive them.
    explicit ResponseReceiver(QEventLoop &loop, Outcome &outcome) : m_loop(loop), m_outcome(outcome) {}

public Q_SLOTS:
    void response(uint code, const QVariantMap &results) {
        // The portal reports 0 for success and 1 for a cancellation by the user; other codes are
        // treated as a refusal.
        if (code == 0) {
            m_outcome = {Outcome::Answered, results.value(QStringLiteral("uri")).toString(), {}};
        } else {
            m_outcome = {code == 1 ? Outcome::Cancelled : Outcome::Refused, {}, {}};
        }
        m_loop.quit();
    }

private:
    QEventLoop &m_loop;
    Outcome &m_outcome;
};

Outcome request(const PortalScreenshot::Options &options) {
    // Atomic because requests run on worker threads, and one left behind after its timeout can
    // overlap the next.
    static QAtomicInteger<quint32> counter;
    const quint32 serial = counter.fetchAndAddRelaxed(1);
    // Unique per process and request: the bus keeps a named connection until it is disconnected.
    const QString connectionName = QStringLiteral("pravelo-portal-%1").arg(serial);
    const QString token = QStringLiteral("pravelo%1_%2").arg(QCoreApplication::applicationPid()).arg(serial);

    Outcome outcome;
    {
        // The inner scope destroys this connection object before disconnectFromBus() below: Qt
        // closes a named connection only once no QDBusConnection refers to it.
        QDBusConnection bus = options.busAddress.isEmpty()
                                  ? QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName)
                                  : QDBusConnection::connectToBus(options.busAddress, connectionName);
        if (!bus.isConnected()) {
            outcome = {Outcome::NoService, {}, bus.lastError().message()};
        } else {
            QEventLoop loop;
            ResponseReceiver receiver(loop, outcome);
            // The portal names the request object after our bus name and the token; listen before asking so
            // that a quick answer is not lost.
            QString sender = bus.baseService().mid(1);
            // The bus name loses its colon and its dots become underscores. With the name :1.42,
            // process 1234 and serial 0, the handle ends in /request/1_42/pravelo1234_0.
            sender.replace(QLatin1Char('.'), QLatin1Char('_'));
            QString handle = kPortalPath + QStringLiteral("/request/") + sender + QLatin1Char('/') + token;
            const auto listen = [&](const QString &path) {
                return bus.connect(options.service, path, kRequestInterface, QStringLiteral("Response"),
                                   &receiver, SLOT(response(uint, QVariantMap)));
            };
            listen(handle);

            QDBusMessage call = QDBusMessage::createMethodCall(options.service, kPortalPath,
                                                               kScreenshotInterface, "Screenshot");
            call << QString()
                 << QVariantMap{{QStringLiteral("handle_token"), token},
                                {QStringLiteral("interactive"), false}};
            const int timeout = int(options.timeout.count());
            QDBusPendingCallWatcher watcher(bus.asyncCall(call, timeout));
            // A successful reply does not end the loop, since the picture is announced by the
            // Response signal. Only an error stops the wait here.
            QObject::connect(&watcher, &QDBusPendingCallWatcher::finished, &loop, [&] {
                QDBusPendingReply<QDBusObjectPath> reply = watcher;
                if (reply.isError()) {
                    outcome = fromError(reply.error());
                    loop.quit();
                } else if (reply.value().path() != handle) {
                    // Older portals choose the path themselves.
                    handle = reply.value().path();
                    listen(handle);
                }
            });
            // The loop is the timer's context object, so the timer cannot fire once the loop is
            // gone and the captured locals with it. Close tells the portal to drop the request, at
            // whichever path is current by then.
            QTimer::singleShot(options.timeout, &loop, [&] {
                outcome = {Outcome::NoAnswer, {}, {}};
                bus.send(QDBusMessage::createMethodCall(options.service, handle, kRequestInterface, "Close"));
                loop.quit();
            });
            loop.exec();
        }
    }
    QDBusConnection::disconnectFromBus(connectionName);
    return outcome;
}

QImage readPicture(const QString &uri, const QDateTime &requestStart) {
    const QUrl url(uri);
    if (!url.isLocalFile())
        throw AppError(failure(QStringLiteral("スクリーンショットの画像を読めません: %1").arg(uri)));
    const QString path = url.toLocalFile();
    QImageReader reader(path);
    QImage picture = reader.read();
    // The service is another process and may use a different temporary folder from ours, so /tmp
    // is accepted as well.
    const QStringList temporary{QDir::tempPath(), QStringLiteral("/tmp")};
    // Removal comes after reading, yet before the check for a null picture, so a scratch file that
    // cannot be decoded is removed too.
    if (isServiceScratchFile(QFileInfo(path), temporary, requestStart))
        QFile::remove(path);
    if (picture.isNull())
        throw AppError(failure(QStringLiteral("スクリーンショットの画像を読めません: %1 (%2)")
                                   .arg(QDir::toNativeSeparators(path), reader.errorString())));
    return picture;
}

} // namespace

PortalScreenshot::PortalScreenshot() : PortalScreenshot(Options{}) {}

PortalScreenshot::PortalScreenshot(Options options) : m_options(std::move(options)) {}

QImage PortalScreenshot::take() {
    // Taken before the worker starts, so that a file written for this request is not older than
    // it.
    const QDateTime start = QDateTime::currentDateTime();
    // Shared with the worker, which may still write its result after this method has thrown. The
    // options are copied into the thread for the same reason.
    auto result = std::make_shared<Outcome>();
    std::unique_ptr<QThread> worker(
        QThread::create([result, options = m_options] { *result = request(options); }));
    worker->start();
    // The worker ends itself at the timeout; the margin covers a bus that is slow to connect. Past it the
    // worker is left to finish on its own rather than wait for ever.
    Outcome outcome; // no answer unless the worker gives one
    if (worker->wait(QDeadlineTimer(m_options.timeout + std::chrono::seconds(5)))) {
        // Read only after the wait succeeded, when the worker no longer writes to it.
        outcome = *result;
    } else {
        // Releasing the pointer keeps the unique_ptr from destroying a thread that is still
        // running; the thread object is deleted once it finishes.
        QThread *late = worker.release();
        QObject::connect(late, &QThread::finished, late, &QObject::deleteLater);
    }
    // Rounded up to whole seconds for the message: 1500 ms reads as 2, 20000 ms as 20.
    const int seconds = int((m_options.timeout.count() + 999) / 1000);
    switch (outcome.kind) {
    case Outcome::Answered:
        return readPicture(outcome.uri, start);
    case Outcome::Cancelled:
        throw AppError(failure(QStringLiteral("スクリーンショットが取り消されました")));
    case Outcome::Refused:
        throw AppError(failure(QStringLiteral("スクリーンショットが拒否されました")));
    case Outcome::NoService:
        throw AppError(
            failure(QStringLiteral("スクリーンショットのサービスがありません: %1").arg(m_options.service)));
    case Outcome::NoAnswer:
        throw AppError(
            failure(QStringLiteral("スクリーンショットのサービスが %1 秒以内に応答しません").arg(seconds)));
    case Outcome::Failed:
        break;
    }
    throw AppError(failure(QStringLiteral("スクリーンショットのサービスのエラー: %1").arg(outcome.detail)));
}

} // namespace pravelo

#include "PortalScreenshot.moc"
