#pragma once

#include "tests/LidHelper/HelperMachine.h"
#include "tests/support/PrivateBus.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace stayvant::testing {

// The built program under an identity of its own, and the processes a test starts from it.
//
// Copies of the application recognise each other by the program's file name, across the whole
// account. So the program is placed (hard-linked, else copied) into the test's folder under a
// name made for this run: a Stayvant the user runs, or another test run, neither makes these
// processes stand aside nor is disturbed by them.
class ApplicationProcesses
{
public:
    // Places the program into `folder`, which must exist and outlive this object.
    explicit ApplicationProcesses(const std::filesystem::path &folder);
    // Kills every process still running.
    ~ApplicationProcesses();
    ApplicationProcesses(const ApplicationProcesses &) = delete;
    ApplicationProcesses &operator=(const ApplicationProcesses &) = delete;

    // The program as built, and this run's own copy of it.
    static QString builtProgram();
    const QString &program() const { return m_program; }
    // The same program installed in another folder (created if missing): another copy of the
    // application, as far as the rules for other copies go.
    QString installElsewhere(const std::filesystem::path &folder) const;

    // Starts the program (this run's copy when none is given) with the environment. It is killed
    // when this object ends, and by the kernel if the test process dies. Its standard output and
    // error are passed on to the test's own; the error output is also kept.
    QProcess &launch(const QProcessEnvironment &environment, const QString &program = {});
    // What the process wrote on standard error so far (events are processed meanwhile).
    std::string errorOutput(QProcess &process);

private:
    QString m_program;
    std::vector<std::unique_ptr<QProcess>> m_processes;
    std::map<const QProcess *, std::string> m_errors;
};

// What the application meets on a desktop, each on a private bus: logind and UPower on the system
// bus, the inhibit portal on the session bus (python-dbusmock).
class ApplicationPeers
{
public:
    // Starts the mocks; what went wrong, or nothing when all of them run.
    std::string startPeers();
    // A new portal in place of the old one, as when the desktop's portal service restarts.
    void restartPortal();
    // The environment of the application on these buses, with a home ("home") and a runtime
    // folder ("run", 0700) of its own under `folder`, offscreen, in English.
    QProcessEnvironment applicationEnvironment(const std::filesystem::path &folder) const;

    using Inhibitor = LogindInhibitor;
    // The inhibitors the logind mock lists; none when it does not answer.
    std::vector<Inhibitor> logindInhibitors();

    // A system bus that starts the built lid helper when it is asked for.
    HelperMachine lidHelper;
    PrivateBus system{PrivateBus::Kind::system, lidHelper.activation()};
    PrivateBus session{PrivateBus::Kind::session};
    std::unique_ptr<DBusMock> logind;
    std::unique_ptr<DBusMock> upower;
    std::unique_ptr<DBusMock> portal;
};

// The TCP ports a process listens on, from its descriptors and the kernel's socket table.
std::set<std::uint16_t> listeningPorts(qint64 pid);

} // namespace stayvant::testing
