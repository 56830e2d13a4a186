#pragma once

#include "tests/support/EventLoop.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

#include <chrono>
#include <functional>
#include <memory>

namespace stayvant::testing {

// A dbus-daemon of the test's own, standing in for the system or the session bus. Every process
// started here is killed when its object goes, and by the kernel if the test process dies first.
class PrivateBus
{
public:
    enum class Kind { system, session };

    // A bus that starts services on demand, with a policy like a real system bus's: only root owns
    // names and calls anything; everyone else may call the bus itself and what the given policy
    // files allow. Its socket is reachable by any user.
    struct Activation
    {
        QString serviceFolder;
        QStringList policyFiles;
    };

    explicit PrivateBus(Kind kind);
    PrivateBus(Kind kind, const Activation &activation);
    ~PrivateBus();
    PrivateBus(const PrivateBus &) = delete;
    PrivateBus &operator=(const PrivateBus &) = delete;

    bool isRunning() const;
    Kind kind() const { return m_kind; }
    const QString &address() const { return m_address; }
    // What went wrong when the daemon did not start.
    const QString &error() const { return m_error; }

    // The environment of a process that should use this bus in this bus's role.
    QProcessEnvironment environment(QProcessEnvironment base = QProcessEnvironment::systemEnvironment()) const;
    // A new connection of the test's own, closed when the bus object goes.
    QDBusConnection connect();
    // Whether the name gets an owner on this bus before the timeout.
    bool waitForName(const QString &name, std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Stops the daemon now, as if the bus died.
    void kill();

private:
    Kind m_kind;
    QTemporaryDir m_folder;
    std::unique_ptr<QProcess> m_daemon;
    QString m_address;
    QString m_error;
    QStringList m_connectionNames;
};

// A python-dbusmock server on a private bus, loaded with a template: a name dbusmock ships
// ("logind", "upower") or the path of a template file (see supportFile).
class DBusMock
{
public:
    DBusMock(PrivateBus &bus, const QString &templateName, const QString &busName,
             const QString &parametersJson = {});
    ~DBusMock();
    DBusMock(const DBusMock &) = delete;
    DBusMock &operator=(const DBusMock &) = delete;

    // True once the mock owns its bus name.
    bool isRunning() const { return m_ready; }
    const QString &error() const { return m_error; }

    // Calls a method of the mock (for example org.freedesktop.DBus.Mock's) and waits for the answer.
    QDBusMessage call(const QString &path, const QString &interface, const QString &method,
                      const QVariantList &arguments = {});
    void kill();

private:
    QDBusConnection m_connection;
    QString m_busName;
    std::unique_ptr<QProcess> m_process;
    bool m_ready = false;
    QString m_error;
};


// A file of tests/support, such as "dbusmock/portal_inhibit.py".
QString supportFile(const QString &relativePath);

} // namespace stayvant::testing
