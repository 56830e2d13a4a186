/*
 * Runs the built program as real processes for tests, inside a small desktop of mocked services. A
 * uniquely named link or copy of the program goes into the test's folder, and launches start it,
 * or a copy installed elsewhere, with an environment that points at private buses and folders.
 * Standard error is gathered by a handler that depends on Qt events being processed. The mocks
 * must be started before the inhibitors are listed, and a scan of /proc tells which ports a
 * process listens on.
 */
#include "tests/Stayvant/ApplicationProcess.h"

#include <QCoreApplication>
#include <QDBusArgument>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>

#include <sys/prctl.h>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace stayvant::testing {

namespace {

// No dot: the application family is the whole name, so it neither contains nor is contained in
// the family of an installed Stayvant.
std::string uniqueName()
{
    std::random_device random;
    std::ostringstream name;
    name << "Stayvant-test-" << std::hex << random() << random();
    return name.str();
}

// A hard link fails across file systems, so a copy follows. A successful copy clears the error, so
// only a failure of both is reported. An existing target makes both fail, as neither overwrites.
void place(const fs::path &from, const fs::path &to)
{
    std::error_code error;
    fs::create_hard_link(from, to, error);
    if (error)
        fs::copy_file(from, to, error);
    if (error)
        ADD_FAILURE() << "cannot place the program at " << to << ": " << error.message();
}

} // namespace

// When the build is absent, m_program stays empty, which a fixture can test to stop before
// launching anything.
ApplicationProcesses::ApplicationProcesses(const fs::path &folder)
{
    const fs::path built = builtProgram().toStdString();
    if (!fs::exists(built)) {
        ADD_FAILURE() << "the program is not built: " << built;
        return;
    }
    const fs::path copy = folder / uniqueName();
    place(built, copy);
    m_program = QString::fromStdString(copy.string());
}

// The processes must end in this body: members are destroyed in reverse order, m_errors before
// m_processes, and the handler set in launch() writes to m_errors.
ApplicationProcesses::~ApplicationProcesses()
{
    for (auto &process : m_processes) {
        if (process->state() != QProcess::NotRunning) {
            process->kill();
            process->waitForFinished(5000);
        }
        const QByteArray rest = process->readAllStandardError();
        std::fwrite(rest.constData(), 1, std::size_t(rest.size()), stderr);
    }
}

QString ApplicationProcesses::builtProgram()
{
    return QString::fromLocal8Bit(qgetenv("STAYVANT_BINARY_DIR")) + QStringLiteral("/Stayvant/Stayvant");
}

QString ApplicationProcesses::installElsewhere(const fs::path &folder) const
{
    fs::create_directories(folder);
    const fs::path own = m_program.toStdString();
    const fs::path copy = folder / own.filename();
    place(own, copy);
    return QString::fromStdString(copy.string());
}

QProcess &ApplicationProcesses::launch(const QProcessEnvironment &environment, const QString &program)
{
    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(environment);
    // Runs in the child between fork and exec, and the setting survives the exec. The kernel ties
    // it to the thread that forked, so launch from a thread that lives as long as the test.
    process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    process->setProcessChannelMode(QProcess::ForwardedOutputChannel);
    QProcess *raw = process.get();
    // Kept for the test and passed on, so a sanitizer's report still shows in the test's output.
    QObject::connect(raw, &QProcess::readyReadStandardError, raw, [this, raw] {
        const QByteArray bytes = raw->readAllStandardError();
        std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stderr);
        m_errors[raw] += bytes.toStdString();
    });
    const QString path = program.isEmpty() ? m_program : program;
    process->start(path, {});
    EXPECT_TRUE(process->waitForStarted(10000)) << path.toStdString();
    // The vector may move its pointers as it grows, but the QProcess itself stays where it is, so
    // the returned reference and the key in m_errors remain valid.
    m_processes.push_back(std::move(process));
    return *raw;
}

std::string ApplicationProcesses::errorOutput(QProcess &process)
{
    QCoreApplication::processEvents();
    // A process that has written nothing gets an empty entry here.
    return m_errors[&process];
}

std::string ApplicationPeers::startPeers()
{
    if (!system.isRunning())
        return system.error().toStdString();
    if (!session.isRunning())
        return session.error().toStdString();
    logind = std::make_unique<DBusMock>(system, QStringLiteral("logind"), QStringLiteral("org.freedesktop.login1"));
    upower = std::make_unique<DBusMock>(system, QStringLiteral("upower"), QStringLiteral("org.freedesktop.UPower"));
    restartPortal();
    for (const DBusMock *mock : {logind.get(), upower.get(), portal.get()})
        if (!mock->isRunning())
            return mock->error().toStdString();
    return {};
}

void ApplicationPeers::restartPortal()
{
    // Assigning alone would build the new mock while the old one still exists; both are for the
    // same bus name, so the old one goes first.
    portal.reset();
    portal = std::make_unique<DBusMock>(session, supportFile(QStringLiteral("dbusmock/portal_inhibit.py")),
                                        QStringLiteral("org.freedesktop.portal.Desktop"));
}

QProcessEnvironment ApplicationPeers::applicationEnvironment(const fs::path &folder) const
{
    fs::create_directories(folder / "home/.config");
    fs::create_directories(folder / "run");
    ::chmod((folder / "run").c_str(), 0700);
    QProcessEnvironment env = session.environment(system.environment());
    const QString home = QString::fromStdString((folder / "home").string());
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString((folder / "run").string()));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("LANGUAGE"), QStringLiteral("en"));
    env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    // LC_ALL would take precedence over the LANG set above.
    env.remove(QStringLiteral("LC_ALL"));
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    return env;
}

std::vector<LogindInhibitor> ApplicationPeers::logindInhibitors()
{
    // The qualified name is needed: unqualified, it would find this member and not the free
    // function. Needs startPeers() first, as logind is null until then.
    return stayvant::testing::logindInhibitors(*logind);
}

std::set<std::uint16_t> listeningPorts(qint64 pid)
{
    std::set<std::string> inodes;
    std::error_code error;
    for (const auto &entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
        // A socket's link reads like "socket:[12345]", 14 characters: skipping 8 and taking 14 - 9
        // = 5 leaves the inode "12345". A descriptor closed meanwhile gives an empty target and is
        // passed over.
        const std::string target = fs::read_symlink(entry.path(), error).string();
        if (target.starts_with("socket:["))
            inodes.insert(target.substr(8, target.size() - 9));
    }
    std::set<std::uint16_t> ports;
    for (const char *table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream file(table);
        std::string line;
        std::getline(file, line); // the header
        while (std::getline(file, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
            fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout
                >> inode;
            // State 0A is LISTEN. The tables list other processes' sockets too, hence the inode
            // check. The port is hexadecimal: "0100007F:1F90" gives 8080.
            if (state == "0A" && inodes.contains(inode))
                ports.insert(std::uint16_t(std::stoul(local.substr(local.find(':') + 1), nullptr, 16)));
        }
    }
    return ports;
}

} // namespace stayvant::testing
