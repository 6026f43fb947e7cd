/*
 * Copies an output by asking KWin over D-Bus for its picture, and hands over to another OutputCopy
 * when that does not work. The D-Bus reply carries only the size, stride and format, while the
 * pixels come through a pipe whose write end travels with the call. capture sorts the result into
 * copied, failed or refused. copy turns to the fallback for the last two and remembers a refusal,
 * so KWin is not asked again by this object.
 */
#include "qt/platform/wayland/KWinScreenShot.h"

#include "qt/platform/QtImage.h"
#include "qt/platform/wayland/ScreenCopyLog.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QDeadlineTimer>
#include <QImage>
#include <QVariantMap>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace pravelo {

namespace {

const QString kPath = QStringLiteral("/org/kde/KWin/ScreenShot2");
const QString kInterface = QStringLiteral("org.kde.KWin.ScreenShot2");

QDBusConnection busOf(const KWinScreenShot::Options &options) {
    if (options.busAddress.isEmpty())
        return QDBusConnection::sessionBus();
    return QDBusConnection::connectToBus(options.busAddress, QStringLiteral("pravelo-kwin"));
}

// Errors that mean KWin will not serve this program at all, rather than this once.
bool isRefusal(const QDBusError &error) {
    switch (error.type()) {
    case QDBusError::AccessDenied:
    case QDBusError::ServiceUnknown:
    case QDBusError::UnknownObject:
    case QDBusError::UnknownInterface:
    case QDBusError::UnknownMethod:
        return true;
    default:
        // KWin's own error names have no value in QDBusError's list of types, so this one is known
        // by its ending.
        return error.name().endsWith(QLatin1String(".NoAuthorized"));
    }
}

// Closes its descriptor exactly once. Copying is barred because two owners would close the same
// number twice; -1 stands for none.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd = -1) : m_fd(fd) {}
    ~FileDescriptor() { reset(); }
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;
    int get() const { return m_fd; }
    void reset() {
        if (m_fd >= 0)
            ::close(m_fd);
        // A closed number can be given out again at once, so it must be forgotten here or the
        // destructor could close someone else's file.
        m_fd = -1;
    }

private:
    int m_fd;
};

// Reads exactly `bytes` from the pipe, within the deadline.
bool readAll(int fd, char *into, qsizetype bytes, const QDeadlineTimer &deadline, QString &why) {
    // A pipe hands over a large picture in pieces, so each read moves the target on and lowers the
    // count. The deadline covers all the pieces together.
    while (bytes > 0) {
        pollfd descriptor{fd, POLLIN, 0};
        // A negative time would make poll wait without end.
        const int ready = ::poll(&descriptor, 1, int(std::max<qint64>(0, deadline.remainingTime())));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0) {
            why = QStringLiteral("no picture in time");
            return false;
        }
        const ssize_t got = ::read(fd, into, std::size_t(bytes));
        if (got < 0 && errno == EINTR)
            continue;
        // Zero means that all write ends are closed before the promised number of bytes has come.
        if (got <= 0) {
            why = QStringLiteral("the picture ended early");
            return false;
        }
        into += got;
        bytes -= got;
    }
    return true;
}

} // namespace

// Looks only for the service's name on the bus. Whether KWin will serve this program shows in the
// first capture.
bool KWinScreenShot::isOffered(const Options &options) {
    QDBusConnection bus = busOf(options);
    return bus.isConnected() && bus.interface() &&
           bus.interface()->isServiceRegistered(options.service).value();
}

// The fallback must not be null: name and copy use it without a test.
KWinScreenShot::KWinScreenShot(std::unique_ptr<OutputCopy> fallback, Options options)
    : m_fallback(std::move(fallback)), m_options(std::move(options)) {}

std::string KWinScreenShot::name() const {
    return m_refused ? m_fallback->name() + " (KWin refused ScreenShot2)" : "KWin ScreenShot2";
}

void KWinScreenShot::copy(const std::vector<CompositorOutput> &layout, std::size_t index, Image &into) {
    if (!m_refused) {
        QString why;
        // An index outside the layout raises std::out_of_range here, before KWin is asked.
        const Outcome outcome = capture(layout.at(index), into, why);
        if (outcome == Outcome::Copied)
            return;
        // A mere failure leaves this false, so the next copy tries KWin again.
        m_refused = outcome == Outcome::Refused;
        qCInfo(lcScreenCopy) << "KWin ScreenShot2:" << why << "; copying through"
                             << m_fallback->name().c_str();
    }
    m_fallback->copy(layout, index, into);
}

KWinScreenShot::Outcome KWinScreenShot::capture(const CompositorOutput &output, Image &into, QString &why) {
    int ends[2];
    // Close-on-exec keeps a child process from inheriting the write end, which would hold the pipe
    // open and hide the end of the picture.
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        why = QStringLiteral("pipe: ") + QString::fromLocal8Bit(std::strerror(errno));
        return Outcome::Failed;
    }
    FileDescriptor readEnd(ends[0]);
    QDBusMessage reply;
    {
        // The descriptor object put into the message is a duplicate. Leaving this block closes
        // both it and our own end, so that KWin's is the last one and readAll sees the end if KWin
        // stops early.
        FileDescriptor writeEnd(ends[1]);
        QDBusMessage call = QDBusMessage::createMethodCall(m_options.service, kPath, kInterface,
                                                           QStringLiteral("CaptureScreen"));
        // Our own window stays in the picture when the strip is to be seen; a press without it has hidden
        // it already.
        const QVariantMap options{{QStringLiteral("native-resolution"), true},
                                  {QStringLiteral("include-cursor"), false},
                                  {QStringLiteral("hide-caller-windows"), false}};
        call << QString::fromStdString(output.name) << options
             << QVariant::fromValue(QDBusUnixFileDescriptor(writeEnd.get()));
        // The timeout applies to this reply and then afresh to reading the pixels, so a capture
        // can last about twice as long.
        reply = busOf(m_options).call(call, QDBus::Block, int(m_options.timeout.count()));
    }
    if (reply.type() == QDBusMessage::ErrorMessage) {
        const QDBusError error(reply);
        why = error.name() + QStringLiteral(": ") + error.message();
        return isRefusal(error) ? Outcome::Refused : Outcome::Failed;
    }
    if (reply.arguments().isEmpty()) {
        why = QStringLiteral("no results");
        return Outcome::Failed;
    }
    const QVariantMap results = qdbus_cast<QVariantMap>(reply.arguments().at(0));
    const QString type = results.value(QStringLiteral("type")).toString();
    const int width = results.value(QStringLiteral("width")).toInt();
    const int height = results.value(QStringLiteral("height")).toInt();
    const qsizetype stride = results.value(QStringLiteral("stride")).toLongLong();
    const auto format = QImage::Format(results.value(QStringLiteral("format")).toUInt());
    // The format is a bare number from the bus, so its range is tested before toPixelFormat uses
    // it. At 32 bits per pixel, a width of 100 needs a stride of at least 400 bytes; a larger one
    // is padding.
    if (type != QLatin1String("raw") || width <= 0 || height <= 0 || format <= QImage::Format_Invalid ||
        format >= QImage::NImageFormats ||
        stride < qsizetype(width) * QImage::toPixelFormat(format).bitsPerPixel() / 8) {
        why = QStringLiteral("a picture the program cannot read (type %1, %2 x %3, format %4)")
                  .arg(type)
                  .arg(width)
                  .arg(height)
                  .arg(int(format));
        return Outcome::Failed;
    }
    // A picture in logical size, say 1920 x 1080 for an output of 3840 x 2160 pixels, is turned
    // down and left to the fallback.
    if (QSize(width, height) != QSize(output.pixels.width, output.pixels.height)) {
        why = QStringLiteral("%1 x %2 instead of the output's %3 x %4 pixels")
                  .arg(width)
                  .arg(height)
                  .arg(output.pixels.width)
                  .arg(output.pixels.height);
        return Outcome::Failed;
    }
    // Left unfilled because readAll either writes all of it or fails, and then nothing reads it.
    QByteArray bytes(stride * height, Qt::Uninitialized);
    if (!readAll(readEnd.get(), bytes.data(), bytes.size(), QDeadlineTimer(m_options.timeout), why))
        return Outcome::Failed;
    // This QImage points into bytes without copying, so bytes has to live until the conversion is
    // done. The caller's image is assigned only here, so a failed capture leaves it as it was.
    const QImage picture(reinterpret_cast<const uchar *>(bytes.constData()), width, height, stride, format);
    into = imageFromQImage(picture);
    return Outcome::Copied;
}

} // namespace pravelo
