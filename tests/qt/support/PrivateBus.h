#pragma once

#include <QDBusConnection>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

#include <gtest/gtest.h>

namespace pravelo::test {

// A private session bus with a D-Bus double (a Python script) on it, shared by the tests of one file: the
// desktop's own bus is never touched.
class PrivateBus {
public:
    // Call with ASSERT_NO_FATAL_FAILURE: a bus or double that does not come up fails the suite.
    void start(const char *doubleScript) {
        m_bus = new QProcess;
        m_bus->start(QStringLiteral("dbus-daemon"),
                     {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                      QStringLiteral("--print-address=1")});
        ASSERT_TRUE(m_bus->waitForStarted(5000)) << "dbus-daemon: " << m_bus->errorString().toStdString();
        ASSERT_TRUE(m_bus->waitForReadyRead(5000)) << "dbus-daemon printed no address";
        m_address = QString::fromUtf8(m_bus->readLine()).trimmed();

        m_double = new QProcess;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_address);
        m_double->setProcessEnvironment(environment);
        m_double->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_double->start(QStringLiteral("/usr/bin/python3"), {QString::fromUtf8(doubleScript)});
        ASSERT_TRUE(m_double->waitForReadyRead(10000)) << "the double " << doubleScript << " did not come up";
    }

    void stop() {
        QDBusConnection::disconnectFromBus(QStringLiteral("test-control"));
        for (QProcess *process : {m_double, m_bus}) {
            if (!process)
                continue;
            process->terminate();
            if (!process->waitForFinished(5000))
                process->kill();
            process->waitForFinished(5000);
            delete process;
        }
        m_double = m_bus = nullptr;
    }

    const QString &address() const { return m_address; }
    // The connection the tests steer the double through.
    QDBusConnection control() const {
        return QDBusConnection::connectToBus(m_address, QStringLiteral("test-control"));
    }

private:
    QProcess *m_bus = nullptr;
    QProcess *m_double = nullptr;
    QString m_address;
};

} // namespace pravelo::test
