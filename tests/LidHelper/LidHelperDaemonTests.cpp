// The installed daemon, started by a private system bus on the first call, with logind and polkit
// stand-ins, a fake sysfs and the real bus policy.
#include "LidHelperProxy.h"
#include "LidHelperShared/LidHelper.h"
#include "VantorelLidHelper/Helper.h"

#include <gtest/gtest.h>

#include "tests/LidHelper/HelperMachine.h"
#include "tests/support/EventLoop.h"
#include "tests/support/PrivateBus.h"
#include "tests/support/TemporaryFolder.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QFile>
#include <QRegularExpression>

#include <csignal>
#include <functional>
#include <map>
#include <set>

using namespace stayvant;
using namespace stayvant::testing;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

const QString busName = QLatin1String(LidHelper::busName);
const QString mockInterface = QStringLiteral("org.freedesktop.DBus.Mock");
const QString polkitPath = QStringLiteral("/org/freedesktop/PolicyKit1/Authority");

// Everything the daemon sees, made before the bus starts.
using Machine = HelperMachine;

struct LidHelperDaemonTest : ::testing::Test
{
    Machine machine;
    PrivateBus bus{PrivateBus::Kind::system, machine.activation()};
    std::unique_ptr<DBusMock> logind;
    std::unique_ptr<DBusMock> polkit;

    void SetUp() override
    {
        ASSERT_TRUE(bus.isRunning()) << bus.error().toStdString();
        logind = std::make_unique<DBusMock>(bus, QStringLiteral("logind"), QStringLiteral("org.freedesktop.login1"));
        polkit = std::make_unique<DBusMock>(bus, QStringLiteral("polkitd"), QStringLiteral("org.freedesktop.PolicyKit1"));
        ASSERT_TRUE(logind->isRunning()) << logind->error().toStdString();
        ASSERT_TRUE(polkit->isRunning()) << polkit->error().toStdString();
        // Tests start with the helper's action permitted; those about refusals switch it off
        // themselves.
        allow(true);
    }

    void TearDown() override
    {
        if (HasFailure())
            std::cerr << "The daemon's standard error:\n" << machine.daemonErrors();
        // Runs before the members are destroyed, while the bus can still tell which process owns
        // the name. SIGKILL ends the daemon whatever state the test left it in.
        if (const auto pid = helperProcess())
            ::kill(pid, SIGKILL);
    }

    void allow(bool allowed)
    {
        const QStringList actions = allowed ? QStringList{QLatin1String(LidHelper::polkitAction)} : QStringList{};
        polkit->call(polkitPath, mockInterface, QStringLiteral("SetAllowed"), {actions});
    }

    // One private connection per client, as the application makes.
    struct Client
    {
        QDBusConnection connection;
        std::unique_ptr<LidHelperProxy> proxy;
    };
    Client client()
    {
        QDBusConnection connection = bus.connect();
        auto proxy = std::make_unique<LidHelperProxy>(busName, QLatin1String(LidHelper::objectPath), connection);
        // A call may also have to wait for the bus to start the daemon, which counts towards this
        // limit.
        proxy->setTimeout(30'000);
        return {connection, std::move(proxy)};
    }
    // Makes the client leave the bus, which is what the helper sees when an application exits.
    // QDBusConnection is a shared handle, so the proxy's copy and the client's own are dropped
    // before the named entry is removed; a remaining copy would keep the connection open. The name
    // is saved first because the handle that knows it is replaced.
    static void close(Client &c)
    {
        const QString name = c.connection.name();
        c.proxy.reset();
        c.connection = QDBusConnection(QString());
        QDBusConnection::disconnectFromBus(name);
    }

    static QDBusPendingReply<bool, QString> acquire(Client &c, qlonglong seconds = 60)
    {
        auto reply = c.proxy->Acquire(seconds);
        reply.waitForFinished();
        return reply;
    }
    // Empty when the call fails, so that comparing with false does not mistake an unreachable
    // helper for one without a lease. The call activates the daemon if none is running.
    static std::optional<bool> leaseActive(Client &c)
    {
        auto reply = c.proxy->Status();
        reply.waitForFinished();
        if (reply.isError())
            return std::nullopt;
        EXPECT_EQ(reply.argumentAt<0>(), LidHelper::version);
        return reply.argumentAt<1>();
    }

    int lidLocks() { return lidSwitchLocks(*logind); }
    bool lockedSoon(int count) { return waitUntil([&] { return lidLocks() == count; }); }
    pid_t helperProcess() { return stayvant::testing::helperProcess(bus); }

    // Runs a command as the unprivileged user "nobody" against this bus.
    int runAsNobody(const QStringList &command, QString *output = nullptr)
    {
        QProcess process;
        process.setProcessEnvironment(bus.environment());
        // Switches user and group and drops the supplementary groups, which the test process needs
        // root privileges for.
        process.start(QStringLiteral("setpriv"),
                      QStringList{QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                                  QStringLiteral("--clear-groups")}
                          + command);
        // Also the way out when setpriv could not be started. Since -1 differs from 0 as well, a
        // test that expects a refusal must look at the output too.
        if (!process.waitForFinished(30'000))
            return -1;
        if (output)
            *output = QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError());
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }
};

// A refusal must leave neither a lock nor a state file, and must not be remembered against the
// caller.
TEST_F(LidHelperDaemonTest, ADeniedCallerChangesNothing)
{
    allow(false);
    Client c = client();
    const auto reply = acquire(c);
    ASSERT_TRUE(reply.isError());
    EXPECT_EQ(reply.error().type(), QDBusError::AccessDenied) << reply.error().message().toStdString();
    EXPECT_EQ(lidLocks(), 0);
    EXPECT_FALSE(fs::exists(machine.stateFile));

    // polkit was asked about this caller's own bus name, without interaction.
    const std::vector<QVariantList> checks = polkitChecks(*polkit);
    ASSERT_EQ(checks.size(), 1u);
    const QVariantList &arguments = checks[0];
    QString subjectKind, subjectName, action;
    uint flags = 99;
    // In order: subject, action, details, flags and cancellation id.
    ASSERT_EQ(arguments.size(), 5);
    const QDBusArgument subject = arguments[0].value<QDBusArgument>();
    QVariantMap details;
    subject.beginStructure();
    // The subject is a structure of a kind and a map of details; for a bus name the map holds it
    // under "name".
    subject >> subjectKind >> details;
    subject.endStructure();
    subjectName = details.value(QStringLiteral("name")).toString();
    action = arguments[1].toString();
    flags = arguments[3].toUInt();
    EXPECT_EQ(subjectKind, QStringLiteral("system-bus-name"));
    // The unique name of the client's connection, so the check is about the caller and not about
    // the helper that passes it on.
    EXPECT_EQ(subjectName, c.connection.baseService());
    EXPECT_EQ(action, QLatin1String(LidHelper::polkitAction));
    EXPECT_EQ(flags, 0u);

    // Not counted: once allowed, the same caller is asked about again and then served.
    allow(true);
    EXPECT_FALSE(acquire(c).isError());
    EXPECT_TRUE(lockedSoon(1));
}

// One client holds a short lease and keeps renewing it while another floods the helper with calls
// whose polkit check hangs. The renewals must get through, and the flood must cost one check and a
// bounded queue.
TEST_F(LidHelperDaemonTest, ACallerWaitingForPolkitHoldsUpNoOtherCallersLease)
{
    Client allowed = client();
    // Ten seconds, short enough to run out during the test if the renewals below did not work.
    ASSERT_TRUE(acquire(allowed, 10).argumentAt<0>());
    ASSERT_TRUE(lockedSoon(1));

    // From now on polkit never answers: each check of a new caller lasts until the helper's limit.
    allow(false);
    polkit->call(polkitPath, mockInterface, QStringLiteral("SimulateHang"), {true});
    Client flooder = client();
    // Must be more than Helper::maximumWaitingCalls, or no call would go past the queue's bound
    // and the subtraction below would wrap around.
    constexpr std::size_t floodCalls = 40;
    std::vector<QDBusPendingReply<bool, QString>> flood;
    // Sent without waiting, so that all the calls are pending at the helper together.
    for (std::size_t i = 0; i < floodCalls; ++i)
        flood.push_back(flooder.proxy->Acquire(120));

    // Renewals past the first lease's end and across several ticks, each answered well within the
    // time one check may take.
    allowed.proxy->setTimeout(int(Helper::callTimeout.count()) / 2);
    // Eight rounds of 1.5 s take at least 12 s, longer than the 10 s of the first lease, so only
    // renewals can have kept it alive.
    for (int round = 0; round < 8; ++round) {
        const auto renewed = acquire(allowed, 10);
        ASSERT_FALSE(renewed.isError()) << "round " << round << ": " << renewed.error().message().toStdString();
        EXPECT_TRUE(renewed.argumentAt<0>());
        processEventsFor(1500ms);
    }
    EXPECT_EQ(leaseActive(allowed), true);
    EXPECT_EQ(lidLocks(), 1);

    // The flooder got one check: the calls that waited for it are told that polkit did not answer
    // (no refusal) when it runs out, the ones past the queue's bound are refused at once.
    std::size_t unanswered = 0, limited = 0;
    for (auto &reply : flood) {
        reply.waitForFinished();
        ASSERT_TRUE(reply.isError());
        // Each comparison adds 0 or 1. The two totals expected below add up to floodCalls, so a
        // reply with a third kind of error makes a check fail.
        unanswered += reply.error().name() == QLatin1String(LidHelper::authorizationUnansweredError);
        limited += reply.error().type() == QDBusError::LimitsExceeded;
    }
    EXPECT_EQ(unanswered, Helper::maximumWaitingCalls);
    EXPECT_EQ(limited, floodCalls - Helper::maximumWaitingCalls);
    // The eight renewals added none: a caller that was permitted once is not asked about again.
    EXPECT_EQ(polkitChecks(*polkit).size(), 2u); // the allowed client's and the flooder's

    // Nothing was done for the flooder; once polkit answers again it is asked about afresh, and a
    // refusal is said as one.
    polkit->call(polkitPath, mockInterface, QStringLiteral("SimulateHang"), {false});
    const auto refused = acquire(flooder);
    ASSERT_TRUE(refused.isError());
    EXPECT_EQ(refused.error().type(), QDBusError::AccessDenied) << refused.error().name().toStdString();
    EXPECT_EQ(polkitChecks(*polkit).size(), 3u);
    EXPECT_EQ(lidLocks(), 1); // the allowed client's lease alone
}

// Two clients share one lock, which must outlast the first one's departure. The lease then ends in
// two ways, by Release and by the death of the client that holds it.
TEST_F(LidHelperDaemonTest, ClientsShareTheLeaseUntilTheLastOneLeaves)
{
    Client first = client();
    Client second = client();
    ASSERT_TRUE(acquire(first).argumentAt<0>());
    ASSERT_TRUE(acquire(second).argumentAt<0>());
    EXPECT_TRUE(lockedSoon(1));
    EXPECT_EQ(readFile(machine.stateFile), "0");

    close(first);
    // Status is answered after the first client has gone, and the second one's lease still counts.
    EXPECT_EQ(leaseActive(second), true);
    EXPECT_EQ(lidLocks(), 1);

    second.proxy->Release().waitForFinished(); // from either client
    EXPECT_EQ(leaseActive(second), false);
    EXPECT_TRUE(lockedSoon(0));
    EXPECT_FALSE(fs::exists(machine.stateFile));
    close(second);

    // A client killed while it holds the lease: the lease ends with it.
    QProcess killed;
    killed.setProcessEnvironment(bus.environment());
    // A separate process, because a client inside the test could not be killed. The environment
    // makes SystemBus() the private bus, and the final sleep keeps the connection, and with it the
    // lease, open.
    killed.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import dbus, sys, time\n"
                                 "bus = dbus.SystemBus()\n"
                                 "helper = bus.get_object('%1', '%2')\n"
                                 "print(helper.Acquire(dbus.Int64(60), dbus_interface='%3')[0], flush=True)\n"
                                 "time.sleep(60)\n")
                      .arg(busName, QLatin1String(LidHelper::objectPath), QLatin1String(LidHelper::interfaceName))});
    // Also stops waiting when the script ends early, so that a Python error shows up in the next
    // check and not as a timeout. The script flushes its line because output to a pipe is
    // otherwise buffered.
    ASSERT_TRUE(waitUntil([&] { return killed.canReadLine() || killed.state() == QProcess::NotRunning; }, 20s));
    // dbus-python prints a D-Bus boolean as 1 or 0.
    EXPECT_EQ(killed.readLine().trimmed(), "1");
    EXPECT_EQ(lidLocks(), 1);
    killed.kill();
    killed.waitForFinished();
    EXPECT_TRUE(lockedSoon(0));
    // Waited for separately, as the lock and the file do not disappear in one step.
    EXPECT_TRUE(waitUntil([&] { return !fs::exists(machine.stateFile); }));
}

TEST_F(LidHelperDaemonTest, HeatBetweenTicksEndsTheLease)
{
    Client c = client();
    // Two minutes, so the lease cannot simply run out while the test waits for the heat to end it.
    ASSERT_TRUE(acquire(c, 120).argumentAt<0>());
    // 95 °C, above the fake zone's critical trip point of 90 °C.
    machine.setTemperature(95000);
    EXPECT_TRUE(lockedSoon(0)); // at the next tick, within 5 s
    EXPECT_EQ(leaseActive(c), false);
    // Being too hot is an ordinary reply and not a D-Bus error: false, with the refusal's name as
    // the second value.
    const auto refused = acquire(c);
    EXPECT_FALSE(refused.argumentAt<0>());
    EXPECT_EQ(refused.argumentAt<1>(), QStringLiteral("hot"));
}

// SIGTERM lets the daemon clean up and exit with 0. SIGKILL does not, so the state file stays
// behind as the record that the next daemon finds and removes.
TEST_F(LidHelperDaemonTest, TerminationRestoresAndACrashIsCleanedUpAtTheNextStart)
{
    Client c = client();
    ASSERT_TRUE(acquire(c).argumentAt<0>());
    ASSERT_TRUE(lockedSoon(1));
    pid_t pid = helperProcess();
    ASSERT_GT(pid, 0);
    ::kill(pid, SIGTERM);
    // The wrapper writes this line after the daemon has ended, so the state file can be checked
    // below without polling.
    EXPECT_TRUE(waitUntil([&] { return machine.exitStatuses() == "0\n"; }));
    EXPECT_TRUE(lockedSoon(0));
    EXPECT_FALSE(fs::exists(machine.stateFile));

    ASSERT_TRUE(acquire(c).argumentAt<0>()); // a new daemon
    // Asked again, because the earlier number belongs to the daemon that has exited.
    pid = helperProcess();
    ASSERT_GT(pid, 0);
    ::kill(pid, SIGKILL);
    EXPECT_TRUE(lockedSoon(0)); // the lock died with its holder
    // The second run's status follows the first: 128 + 9 for SIGKILL.
    EXPECT_TRUE(waitUntil([&] { return machine.exitStatuses() == "0\n137\n"; }));
    EXPECT_TRUE(fs::exists(machine.stateFile));
    EXPECT_EQ(leaseActive(c), false); // activates the next one, which removes the record
    EXPECT_FALSE(fs::exists(machine.stateFile));
}

// Checks the real bus policy from an unprivileged account: the helper's own methods and Peer are
// reachable, while other interfaces and taking over the name are refused.
TEST_F(LidHelperDaemonTest, AnotherUserMayCallButNotOwnTheName)
{
    const QString address = QStringLiteral("--system"); // the environment names this bus
    const QString path = QLatin1String(LidHelper::objectPath);
    QString output;
    EXPECT_EQ(runAsNobody({QStringLiteral("dbus-send"), address, QStringLiteral("--print-reply"),
                           QStringLiteral("--dest=") + busName, path,
                           QLatin1String(LidHelper::interfaceName) + QStringLiteral(".Status")},
                          &output),
              0)
        << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("int64 1"))) << output.toStdString();

    // Nothing but the helper's interface, Introspectable and Peer.
    EXPECT_NE(runAsNobody({QStringLiteral("dbus-send"), address, QStringLiteral("--print-reply"),
                           QStringLiteral("--dest=") + busName, path,
                           QStringLiteral("org.freedesktop.DBus.Properties.GetAll"), QStringLiteral("string:x")},
                          &output),
              0);
    // Tells a refusal by the policy from dbus-send failing for some other reason, which would also
    // give a nonzero status.
    EXPECT_TRUE(output.contains(QStringLiteral("AccessDenied"))) << output.toStdString();
    EXPECT_EQ(runAsNobody({QStringLiteral("dbus-send"), address, QStringLiteral("--print-reply"),
                           QStringLiteral("--dest=") + busName, path, QStringLiteral("org.freedesktop.DBus.Peer.Ping")},
                          &output),
              0)
        << output.toStdString();

    // Asking for a name that is merely taken is a successful call that says so in its return
    // value, and dbus-send would exit with 0. A failure with AccessDenied therefore means that the
    // policy refused the request.
    EXPECT_NE(runAsNobody({QStringLiteral("dbus-send"), address, QStringLiteral("--print-reply"),
                           QStringLiteral("--dest=org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                           QStringLiteral("org.freedesktop.DBus.RequestName"), QStringLiteral("string:") + busName,
                           QStringLiteral("uint32:4")},
                          &output),
              0);
    EXPECT_TRUE(output.contains(QStringLiteral("AccessDenied"))) << output.toStdString();
}

// The system call filter of the unit holds: what one lease does is in the set the unit allows.
// (CI runs no systemd that could enforce it.)
std::set<QString> systemServiceSyscalls()
{
    QProcess analyze;
    analyze.start(QStringLiteral("systemd-analyze"), {QStringLiteral("syscall-filter")});
    // An empty set stands for failure; the test checks the size before relying on it.
    if (!analyze.waitForFinished(30'000) || analyze.exitCode() != 0)
        return {};
    std::map<QString, QStringList> groups;
    QString group;
    for (const QString &line : QString::fromUtf8(analyze.readAllStandardOutput()).split(QLatin1Char('\n'))) {
        const QString word = line.trimmed();
        if (word.isEmpty() || word.startsWith(QLatin1Char('#')))
            continue;
        // In the listing a set's name starts its line and the members below it are indented.
        // Comment lines were skipped above.
        if (!line.startsWith(QLatin1Char(' ')))
            group = word;
        else
            groups[group].append(word);
    }
    std::set<QString> syscalls;
    // A set may contain other sets, written with a leading @, so expansion recurses; a
    // std::function is needed for the lambda to call itself. Looking up an unknown name adds an
    // empty entry, which is harmless to the outer loops because std::map keeps references to its
    // other entries valid.
    std::function<void(const QString &)> expand = [&](const QString &name) {
        for (const QString &member : groups[name]) {
            if (member.startsWith(QLatin1Char('@')))
                expand(member);
            else
                syscalls.insert(member);
        }
    };
    expand(QStringLiteral("@system-service"));
    return syscalls;
}

// Traces the running daemon with strace during one Acquire and Release, then compares the names of
// its system calls with systemd's @system-service set.
TEST_F(LidHelperDaemonTest, EverySyscallOfALeaseIsInTheUnitsFilter)
{
    const std::set<QString> allowed = systemServiceSyscalls();
    ASSERT_GT(allowed.size(), 100u) << "systemd-analyze syscall-filter gave no @system-service set";

    Client c = client();
    // Starts the daemon, so that there is a process to attach to; its start-up calls come before
    // the trace and are not covered.
    ASSERT_EQ(leaseActive(c), false);
    const pid_t pid = helperProcess();
    ASSERT_GT(pid, 0);
    const QString trace = QString::fromStdString((machine.folder / "trace").string());
    QProcess strace;
    strace.setProcessChannelMode(QProcess::MergedChannels);
    strace.start(QStringLiteral("strace"), {QStringLiteral("-f"), QStringLiteral("-o"), trace, QStringLiteral("-p"),
                                            QString::number(pid)});
    ASSERT_TRUE(strace.waitForStarted()) << "strace: " << strace.errorString().toStdString();
    QByteArray said;
    // The lease must not begin before strace is attached, or its first calls would be missing.
    // strace says so on standard error, hence the merged channels; if it exits instead, the wait
    // ends early and its message is shown.
    ASSERT_TRUE(waitUntil([&] {
        strace.waitForReadyRead(10);
        said += strace.readAll();
        return said.contains("attached") || strace.state() == QProcess::NotRunning;
    }));
    ASSERT_TRUE(said.contains("attached")) << said.toStdString();

    ASSERT_TRUE(acquire(c).argumentAt<0>());
    c.proxy->Release().waitForFinished();
    strace.terminate(); // detaches
    // The trace file is complete only once strace has exited.
    ASSERT_TRUE(strace.waitForFinished());

    QFile file(trace);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Lines begin with a process id: "1234 sendmsg(5, ..." gives sendmsg, and "1234 <... poll
    // resumed>" gives poll. Lines about signals and exits match neither form and are skipped.
    const QRegularExpression call(QStringLiteral("^\\d+\\s+(?:<\\.\\.\\. )?([a-z0-9_]+)[( ]"));
    std::set<QString> seen, outside;
    for (const QString &line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        const auto match = call.match(line);
        if (!match.hasMatch())
            continue;
        seen.insert(match.captured(1));
        if (!allowed.count(match.captured(1)))
            outside.insert(match.captured(1));
    }
    // An empty trace would have nothing outside the set and pass the next check, so a call that
    // any D-Bus reply needs must have been seen.
    EXPECT_TRUE(seen.count(QStringLiteral("sendmsg")) || seen.count(QStringLiteral("write"))) << "nothing traced";
    EXPECT_EQ(outside, std::set<QString>());
}

// Needs no bus or daemon: it runs systemd-analyze verify on a copy of the built unit file.
TEST(LidHelperUnit, PassesSystemdVerification)
{
    const QString built = qEnvironmentVariable("STAYVANT_BINARY_DIR") + QStringLiteral("/VantorelLidHelper/");
    QFile unit(built + QStringLiteral("system/stayvant-lid-helper.service"));
    ASSERT_TRUE(unit.open(QIODevice::ReadOnly)) << unit.fileName().toStdString();
    QString text = QString::fromUtf8(unit.readAll());
    // The installed path does not exist here: verification checks that the program is executable.
    text.replace(QRegularExpression(QStringLiteral("^ExecStart=.*$"), QRegularExpression::MultilineOption),
                 QStringLiteral("ExecStart=") + built + QStringLiteral("VantorelLidHelper"));
    TemporaryFolder folder;
    // Keeps the unit's file name, as systemd takes the unit's name and type from it.
    const fs::path copy = folder / "stayvant-lid-helper.service";
    writeFile(copy, text.toStdString());

    QProcess verify;
    verify.start(QStringLiteral("systemd-analyze"), {QStringLiteral("verify"), QString::fromStdString(copy.string())});
    ASSERT_TRUE(verify.waitForFinished(60'000)) << "systemd-analyze: " << verify.errorString().toStdString();
    const QString complaints = QString::fromUtf8(verify.readAllStandardError() + verify.readAllStandardOutput());
    EXPECT_EQ(verify.exitCode(), 0) << complaints.toStdString();
    // Warnings can come with an exit status of 0, so the output must be empty as well.
    EXPECT_TRUE(complaints.isEmpty()) << complaints.toStdString();
}

// The one run in real time: the daemon's own idle limit.
TEST_F(LidHelperDaemonTest, ExitsWhenIdleAndTheNextCallStartsItAgain)
{
    Client c = client();
    // Starts the daemon without taking a lease, which would keep it from being idle.
    EXPECT_EQ(leaseActive(c), false);
    const pid_t first = helperProcess();
    close(c);
    // The 0 shows that the daemon ended by itself and not by a signal.
    EXPECT_TRUE(waitUntil([&] { return machine.exitStatuses() == "0\n"; }, 90s));
    Client again = client();
    EXPECT_EQ(leaseActive(again), false);
    // The Status call above was answered, so a daemon is running, and it is a new process.
    EXPECT_NE(helperProcess(), first);
}

} // namespace
