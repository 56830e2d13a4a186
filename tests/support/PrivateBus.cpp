/*
 * Gives a test its own D-Bus daemon and, if wanted, python-dbusmock services on it. PrivateBus
 * writes a configuration into a temporary folder, starts dbus-daemon with it and reads the address
 * the daemon prints; connections and child environments are then made from that address. DBusMock
 * starts a mock process in such an environment and waits until its name has an owner. The
 * constructors block and do not throw: a failure leaves an error text, so callers check
 * isRunning() before going on.
 */
#include "tests/support/PrivateBus.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QThread>

#include <atomic>
#include <csignal>
#include <sys/prctl.h>

namespace stayvant::testing {

namespace {

constexpr int processWaitMs = 10'000;

// The child dies with the test process, whatever ends it.
std::unique_ptr<QProcess> childProcess()
{
    auto process = std::make_unique<QProcess>();
    // Runs in the child between fork and exec, and the setting survives the exec. Linux ties this
    // signal to the thread that started the child, so that thread must live as long as the child
    // is needed.
    process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    return process;
}

// Does nothing for a null or finished process, so it can be called again after kill(). The wait
// collects the child, so that its state no longer reads as running.
void stop(QProcess *process)
{
    if (process && process->state() != QProcess::NotRunning) {
        process->kill();
        process->waitForFinished(processWaitMs);
    }
}

const char *addressVariable(PrivateBus::Kind kind)
{
    return kind == PrivateBus::Kind::system ? "DBUS_SYSTEM_BUS_ADDRESS" : "DBUS_SESSION_BUS_ADDRESS";
}

QString uniqueConnectionName()
{
    // Qt keeps connections by name for the whole process, and a name used twice would give back
    // the first connection, perhaps to another bus. The names run stayvant-test-1, stayvant-test-2
    // and so on.
    static std::atomic<int> counter{0};
    return QStringLiteral("stayvant-test-%1").arg(++counter);
}

} // namespace

PrivateBus::PrivateBus(Kind kind)
    : PrivateBus(kind, {})
{
}

PrivateBus::PrivateBus(Kind kind, const Activation &activation)
    : m_kind(kind)
    , m_daemon(childProcess())
{
    if (!m_folder.isValid()) {
        m_error = QStringLiteral("no temporary folder");
        return;
    }
    // The service folder alone decides: policy files given without one are not used.
    const bool activates = !activation.serviceFolder.isEmpty();
    // Without activation nothing real is ever started on this bus, and anyone may do anything.
    QString policy = QStringLiteral("  <policy context=\"default\">\n"
                                    "    <allow user=\"*\"/>\n"
                                    "    <allow own=\"*\"/>\n"
                                    "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                                    "    <allow eavesdrop=\"true\"/>\n"
                                    "  </policy>\n");
    if (activates) {
        // Later rules win over earlier ones, so the last rule of the default context opens calls
        // to the bus itself again after the general denial of method calls. The rules for root are
        // applied after the default ones.
        policy = QStringLiteral("  <servicedir>%1</servicedir>\n"
                                "  <policy context=\"default\">\n"
                                "    <allow user=\"*\"/>\n"
                                "    <deny own=\"*\"/>\n"
                                "    <deny send_type=\"method_call\"/>\n"
                                "    <allow send_type=\"signal\"/>\n"
                                "    <allow send_requested_reply=\"true\" send_type=\"method_return\"/>\n"
                                "    <allow send_requested_reply=\"true\" send_type=\"error\"/>\n"
                                "    <allow receive_type=\"method_call\"/>\n"
                                "    <allow receive_type=\"method_return\"/>\n"
                                "    <allow receive_type=\"error\"/>\n"
                                "    <allow receive_type=\"signal\"/>\n"
                                "    <allow send_destination=\"org.freedesktop.DBus\"/>\n"
                                "  </policy>\n"
                                "  <policy user=\"root\">\n"
                                "    <allow own=\"*\"/>\n"
                                "    <allow send_destination=\"*\"/>\n"
                                "  </policy>\n")
                     .arg(activation.serviceFolder);
        // Included after the policy above, so what these files allow in the default context
        // overrides its denials.
        for (const QString &file : activation.policyFiles)
            policy += QStringLiteral("  <include>%1</include>\n").arg(file);
        // Users dropped to another uid must reach the socket.
        QFile::setPermissions(m_folder.path(), QFile::permissions(m_folder.path()) | QFileDevice::ExeOther
                                                   | QFileDevice::ReadOther | QFileDevice::ExeGroup
                                                   | QFileDevice::ReadGroup);
    }
    const QString config = m_folder.filePath(QStringLiteral("bus.conf"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly)) {
        m_error = QStringLiteral("cannot write ") + config;
        return;
    }
    const QString type = kind == Kind::system ? QStringLiteral("system") : QStringLiteral("session");
    // With unix:dir the daemon picks the socket's name inside the folder, so the address is known
    // only once it is printed. The three values are filled in by one arg() call, which leaves any
    // percent sign within them alone.
    file.write(QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                              " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                              "<busconfig>\n"
                              "  <type>%1</type>\n"
                              "  <listen>unix:dir=%2</listen>\n"
                              "  <auth>EXTERNAL</auth>\n"
                              "%3"
                              "</busconfig>\n")
                   .arg(type, m_folder.path(), policy)
                   .toUtf8());
    // Closed before the daemon starts, so that the buffered text is on disk when it reads the
    // file.
    file.close();

    // Without --nofork the daemon could move to another process, and state and kill would then
    // apply to the wrong one.
    m_daemon->start(QStringLiteral("dbus-daemon"), {QStringLiteral("--config-file=") + config,
                                                    QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    if (!m_daemon->waitForStarted(processWaitMs)) {
        m_error = QStringLiteral("dbus-daemon did not start: ") + m_daemon->errorString();
        return;
    }
    const QDeadlineTimer deadline(processWaitMs);
    // Ends at a complete line, at the deadline or when the daemon exits. The short waits let an
    // early exit be noticed quickly.
    while (!m_daemon->canReadLine() && !deadline.hasExpired() && m_daemon->state() == QProcess::Running)
        m_daemon->waitForReadyRead(100);
    m_address = QString::fromUtf8(m_daemon->readLine()).trimmed();
    // Covers a daemon that exited, for example over its configuration, and one that stayed silent;
    // the latter is still running and has to be stopped.
    if (m_address.isEmpty()) {
        m_error = QStringLiteral("dbus-daemon gave no address: ") + QString::fromUtf8(m_daemon->readAllStandardError());
        stop(m_daemon.get());
    }
}

PrivateBus::~PrivateBus()
{
    // Qt's list of named connections would otherwise keep them after this object is gone. They are
    // closed while the daemon still runs.
    for (const QString &name : m_connectionNames)
        QDBusConnection::disconnectFromBus(name);
    stop(m_daemon.get());
}

bool PrivateBus::isRunning() const
{
    // The address stays set after kill(), so the state of the process is checked as well.
    return !m_address.isEmpty() && m_daemon->state() == QProcess::Running;
}

QProcessEnvironment PrivateBus::environment(QProcessEnvironment base) const
{
    // Replaces only the variable for this bus's role; the other bus keeps whatever the base says.
    base.insert(QLatin1String(addressVariable(m_kind)), m_address);
    return base;
}

QDBusConnection PrivateBus::connect()
{
    const QString name = uniqueConnectionName();
    m_connectionNames.append(name);
    return QDBusConnection::connectToBus(m_address, name);
}

bool PrivateBus::waitForName(const QString &name, std::chrono::milliseconds timeout)
{
    // This connection stays open until the bus object goes, as do the others from connect().
    QDBusConnection bus = connect();
    const QDeadlineTimer deadline(timeout);
    // Asks at least once, even with a zero timeout. A call may take up to a second, so the wait
    // can run past the deadline by about that much.
    do {
        QDBusMessage ask = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"));
        ask.setArguments({name});
        const QDBusMessage reply = bus.call(ask, QDBus::Block, 1000);
        // An error reply counts as "not yet", and value(0) on an empty list gives an invalid
        // variant, which reads as false.
        if (reply.type() == QDBusMessage::ReplyMessage && reply.arguments().value(0).toBool())
            return true;
        QThread::msleep(20);
    } while (!deadline.hasExpired());
    return false;
}

void PrivateBus::kill()
{
    stop(m_daemon.get());
}

DBusMock::DBusMock(PrivateBus &bus, const QString &templateName, const QString &busName,
                   const QString &parametersJson)
    : m_connection(bus.connect())
    , m_busName(busName)
    , m_process(childProcess())
{
    QStringList arguments{QStringLiteral("-m"), QStringLiteral("dbusmock"),
                          bus.kind() == PrivateBus::Kind::system ? QStringLiteral("--system")
                                                                 : QStringLiteral("--session"),
                          QStringLiteral("--template"), templateName};
    if (!parametersJson.isEmpty())
        arguments << QStringLiteral("--parameters") << parametersJson;
    // The --system or --session option makes dbusmock look up the bus in its environment, which
    // here points to the private one.
    m_process->setProcessEnvironment(bus.environment());
    // Errors of the mock appear in the test's own output, while its normal output is dropped.
    m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process->setStandardOutputFile(QProcess::nullDevice());
    // dbusmock imports only under the system's own interpreter.
    m_process->start(QStringLiteral("/usr/bin/python3"), arguments);
    if (!m_process->waitForStarted(processWaitMs)) {
        m_error = QStringLiteral("dbusmock did not start: ") + m_process->errorString();
        return;
    }
    // A started interpreter has not yet loaded the template; the mock can be used only once its
    // name has an owner.
    m_ready = bus.waitForName(busName);
    if (!m_ready)
        m_error = QStringLiteral("dbusmock never owned ") + busName;
}

DBusMock::~DBusMock()
{
    stop(m_process.get());
}

QDBusMessage DBusMock::call(const QString &path, const QString &interface, const QString &method,
                            const QVariantList &arguments)
{
    QDBusMessage message = QDBusMessage::createMethodCall(m_busName, path, interface, method);
    message.setArguments(arguments);
    // Blocks for up to ten seconds. A failure comes back as an error message, so the caller has to
    // look at the reply's type.
    return m_connection.call(message, QDBus::Block, processWaitMs);
}

void DBusMock::kill()
{
    stop(m_process.get());
    // The flag is not derived from the process, so it has to be cleared here for isRunning() to
    // turn false.
    m_ready = false;
}

QString supportFile(const QString &relativePath)
{
    // The folder is joined to the slash at compile time, so the macro must expand to a string
    // literal.
    return QStringLiteral(STAYVANT_TEST_SUPPORT_DIR "/") + relativePath;
}

} // namespace stayvant::testing
