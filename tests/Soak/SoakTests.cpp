// The real Stayvant under steady load (tests/Soak/load.py) on private buses, with faults every few
// seconds: clients that vanish mid-request, the portal's service dying and coming back, and the
// settings folder turning read-only (a bind mount in this test's own mount namespace) and back.
// While an MCP sentinel holds, logind lists our inhibitor at every poll; once everything is
// released, nothing of ours stays, the descriptors are back to their count at the start, the
// settings reached the disk after all, and SIGTERM ends the program cleanly.
//
// STAYVANT_SOAK_SECONDS sets the load's length (30 by default), STAYVANT_SOAK_PROGRAM another build
// of the program, STAYVANT_SOAK_RSS_FROM the second from which its memory must stay flat.

#include "Core/Engine/Preferences.h"
#include "Core/Listener/TerminalEndpoint.h"
#include "Platform/FileUserDefaults.h"
#include "tests/App/ListenerFixture.h"
#include "tests/Stayvant/ApplicationProcess.h"
#include "tests/support/PrivateBus.h"
#include "tests/support/TemporaryFolder.h"

#include <QElapsedTimer>
#include <QProcess>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <csignal>
#include <cstring>
#include <fstream>
#include <optional>
#include <random>
#include <set>
#include <sstream>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace stayvant;
using namespace stayvant::testing;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

double setting(const char *name, double fallback)
{
    const QByteArray value = qgetenv(name);
    bool ok = false;
    const double number = value.toDouble(&ok);
    return ok && number > 0 ? number : fallback;
}

// A bind mount made here must not reach the rest of the machine: a mount namespace other than the
// parent's, every mount private, as `unshare --mount --propagation private` leaves them.
std::optional<std::string> privateMountProblem()
{
    const std::string hint = "run it under `unshare --mount --propagation private`";
    struct stat own {}, parent {};
    const std::string parentNamespace = "/proc/" + std::to_string(::getppid()) + "/ns/mnt";
    if (::stat("/proc/self/ns/mnt", &own) != 0 || ::stat(parentNamespace.c_str(), &parent) != 0)
        return "cannot compare mount namespaces: " + std::string(std::strerror(errno));
    if (own.st_ino == parent.st_ino)
        return "in the same mount namespace as its parent: " + hint;
    std::ifstream mounts("/proc/self/mountinfo");
    if (!mounts)
        return std::string("cannot read /proc/self/mountinfo");
    std::string line;
    while (std::getline(mounts, line))
        if (line.find(" shared:") != std::string::npos)
            return "mounts are shared with the machine (" + line + "): " + hint;
    return std::nullopt;
}

// What the process's descriptors refer to, one line each (sockets and pipes by kind only).
std::multiset<std::string> descriptors(qint64 pid)
{
    std::error_code error;
    std::multiset<std::string> targets;
    for (auto it = fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error);
         !error && it != fs::directory_iterator(); it.increment(error)) {
        std::string target = fs::read_symlink(it->path(), error).string();
        if (const auto bracket = target.find(":["); bracket != std::string::npos)
            target.resize(bracket);
        targets.insert(target);
    }
    return targets;
}

// Resident memory in kilobytes.
long residentKilobytes(qint64 pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with("VmRSS:"))
            return std::stol(line.substr(6));
    return -1;
}

class Soak : public ::testing::Test, protected ApplicationPeers
{
protected:
    void SetUp() override
    {
        if (const auto problem = privateMountProblem())
            FAIL() << *problem;
        ASSERT_FALSE(apps.program().isEmpty());
        ASSERT_EQ(startPeers(), "");
        environment = applicationEnvironment(folder.path());
        fs::create_directories(settingsFolder);
        port = freePorts(1).at(0);
        FileUserDefaults defaults(settingsFolder / "settings.json");
        defaults.set(PreferenceKey::port, std::int64_t(port));
        // Everything the load leaves behind expires within a minute.
        defaults.set(PreferenceKey::idleTimeoutMinutes, std::int64_t(1));
        defaults.set(PreferenceKey::mcpEnabled, true);
        defaults.set(PreferenceKey::terminalEnabled, true);
    }

    // The program under test, under a name of this run's own.
    QString program()
    {
        const QString other = qEnvironmentVariable("STAYVANT_SOAK_PROGRAM");
        if (other.isEmpty())
            return apps.program();
        if (!fs::exists(other.toStdString())) {
            ADD_FAILURE() << "no program at " << other.toStdString() << " (scripts/package.sh --test builds it)";
            return {};
        }
        std::random_device random;
        const fs::path copy = folder / ("Stayvant-soak-" + std::to_string(random()));
        fs::copy_file(other.toStdString(), copy);
        fs::permissions(copy, fs::perms::owner_all);
        return QString::fromStdString(copy.string());
    }

    // Whether logind lists an inhibitor taken by Stayvant (the mock records no caller's pid).
    bool oursHeld()
    {
        const std::vector<Inhibitor> inhibitors = logindInhibitors();
        return std::any_of(inhibitors.begin(), inhibitors.end(),
                           [](const Inhibitor &inhibitor) { return inhibitor.who == QLatin1String("Stayvant"); });
    }

    void makeSettingsReadOnly()
    {
        const std::string path = settingsFolder.string();
        ASSERT_EQ(::mount(path.c_str(), path.c_str(), nullptr, MS_BIND, nullptr), 0) << std::strerror(errno);
        ASSERT_EQ(::mount(nullptr, path.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr), 0)
            << std::strerror(errno);
        readOnly = true;
    }

    void makeSettingsWritable()
    {
        ASSERT_EQ(::umount2(settingsFolder.c_str(), MNT_DETACH), 0) << std::strerror(errno);
        readOnly = false;
    }

    QStringList loadArguments(const QStringList &more) const
    {
        return QStringList{qEnvironmentVariable("STAYVANT_SOURCE_DIR") + QStringLiteral("/tests/Soak/load.py"),
                           QStringLiteral("--port"), QString::number(port)}
               + more;
    }

    // One run of load.py to its end, its last line read as JSON (events are served meanwhile).
    nlohmann::json loadScript(const QStringList &more)
    {
        QProcess script;
        script.start(QStringLiteral("/usr/bin/python3"), loadArguments(more));
        EXPECT_TRUE(waitUntil([&] { return script.state() == QProcess::NotRunning; }, 60s));
        const QByteArray out = script.readAllStandardOutput().trimmed();
        EXPECT_EQ(script.exitCode(), 0) << script.readAllStandardError().toStdString();
        return nlohmann::json::parse(out.mid(out.lastIndexOf('\n') + 1).toStdString(), nullptr, false);
    }

    void TearDown() override
    {
        if (readOnly)
            ::umount2(settingsFolder.c_str(), MNT_DETACH);
    }

    TemporaryFolder folder;
    QProcessEnvironment environment;
    fs::path settingsFolder = folder / "home/.config/Stayvant";
    ApplicationProcesses apps{folder.path()};
    std::uint16_t port = 0;
    bool readOnly = false;
};

TEST_F(Soak, HoldsThroughLoadAndFaultsThenReleasesEverything)
{
    const double seconds = setting("STAYVANT_SOAK_SECONDS", 30);
    const double rssFrom = setting("STAYVANT_SOAK_RSS_FROM", 0);

    const QString path = program();
    ASSERT_FALSE(path.isEmpty());
    QProcess &app = apps.launch(environment, path);
    ASSERT_TRUE(waitUntil([&] { return listeningPorts(app.processId()).contains(port); }, 60s))
        << "the application did not listen on " << port;
    processEventsFor(1s);
    const std::multiset<std::string> startDescriptors = descriptors(app.processId());

    // Claude Code's last hook was heard long enough ago that the load's first one is stamped while
    // the settings are read-only (seconds 3 to 7 of the run); Codex's and Cursor's are stamped
    // just after, and that write carries the earlier stamp with it. The program reads the file
    // again when it changes.
    const double t0 = secondsSince1970(systemNow());
    {
        FileUserDefaults defaults(settingsFolder / "settings.json");
        Preferences preferences(defaults);
        preferences.setLastSignal(Agent::claude, dateFromSecondsSince1970(t0 - 60 + 5));
        preferences.setLastSignal(Agent::codex, dateFromSecondsSince1970(t0 - 60 + 10));
        preferences.setLastSignal(Agent::cursor, dateFromSecondsSince1970(t0 - 60 + 10));
    }

    const fs::path function = folder / "function.zsh";
    writeFile(function, TerminalEndpoint::shellFunction(port));
    QProcess load;
    load.setProcessChannelMode(QProcess::SeparateChannels);
    load.setProcessEnvironment(environment);
    load.start(QStringLiteral("/usr/bin/python3"),
               loadArguments({QStringLiteral("--seconds"), QString::number(seconds), QStringLiteral("--zsh-function"),
                              QString::fromStdString(function.string())}));
    ASSERT_TRUE(load.waitForStarted()) << load.errorString().toStdString();
    ASSERT_TRUE(waitUntil([&] { return load.canReadLine() || load.state() != QProcess::Running; }, 30s));
    ASSERT_EQ(load.readLine().trimmed().toStdString(), "holding") << load.readAllStandardError().toStdString();

    // Poll every 100 ms while the sentinel holds; the faults follow a ten-second cycle from t0.
    QElapsedTimer clock;
    clock.start();
    int polls = 0, missed = 0;
    long rssAtStart = -1, rssAtEnd = -1;
    int lastFault = -1;
    double firstReadOnly = 0, firstWritable = 0;
    while (load.state() == QProcess::Running && !load.canReadLine()) {
        ++polls;
        if (!oursHeld())
            ++missed;
        const double now = secondsSince1970(systemNow());
        const int second = int(now - t0);
        if (second != lastFault) {
            lastFault = second;
            switch (second % 10) {
            case 3:
                makeSettingsReadOnly();
                firstReadOnly = firstReadOnly > 0 ? firstReadOnly : now;
                break;
            case 7:
                makeSettingsWritable();
                firstWritable = firstWritable > 0 ? firstWritable : now;
                break;
            case 8: portal->kill(); break;
            case 9: restartPortal(); break;
            default: break;
            }
        }
        if (rssFrom > 0 && rssAtStart < 0 && clock.elapsed() >= qint64(rssFrom * 1000))
            rssAtStart = residentKilobytes(app.processId());
        rssAtEnd = residentKilobytes(app.processId());
        processEventsFor(100ms);
        ASSERT_LT(clock.elapsed(), qint64(seconds * 1000) + 120'000) << "the load does not end";
    }
    if (readOnly)
        makeSettingsWritable();
    if (!portal->isRunning())
        restartPortal();
    // waitForFinished answers false for a process already gone.
    ASSERT_TRUE(waitUntil([&] { return load.state() == QProcess::NotRunning; }, 60s));
    const std::string loadErrors = load.readAllStandardError().toStdString();
    ASSERT_EQ(load.exitCode(), 0) << loadErrors;
    const nlohmann::json report = nlohmann::json::parse(load.readAll().toStdString(), nullptr, false);
    ASSERT_TRUE(report.is_object()) << loadErrors;
    std::cout << "load: " << report.dump() << "\n";

    EXPECT_GT(polls, 0);
    EXPECT_EQ(missed, 0) << "logind did not list our inhibitor at " << missed << " of " << polls << " polls";
    EXPECT_TRUE(report["failures"].empty()) << report["failures"].dump();
    EXPECT_LT(report["slowestMcpSeconds"].get<double>(), 1.0);
    if (rssFrom > 0) {
        std::cout << "resident memory: " << rssAtStart << " kB at second " << rssFrom << ", " << rssAtEnd
                  << " kB at the end\n";
        ASSERT_GT(rssAtStart, 0) << "the load ended before second " << rssFrom;
        EXPECT_LT(rssAtEnd - rssAtStart, 5 * 1024) << "resident memory grew from " << rssAtStart << " kB to "
                                                    << rssAtEnd << " kB";
    }

    // Everything the load left behind expires by quietAt; then nothing of ours stays.
    const double quietAt = report["quietAt"].get<double>() + 5;
    while (secondsSince1970(systemNow()) < quietAt)
        processEventsFor(200ms);
    EXPECT_FALSE(oursHeld()) << "our inhibitor outlived every hold";
    const nlohmann::json status = loadScript({QStringLiteral("--status")});
    ASSERT_TRUE(status.is_object());
    for (const char *held : {"sessions", "mcpHolds", "terminalCommands", "otherHolds"})
        EXPECT_EQ(status.value(held, nlohmann::json::array()), nlohmann::json::array()) << held << ": " << status.dump();

    // The stamp made while the folder was first read-only reached the disk once it was writable;
    // in a run long enough for more stamps, the latest did.
    FileUserDefaults written(settingsFolder / "settings.json");
    const auto claude = Preferences(written).lastSignal(Agent::claude);
    ASSERT_TRUE(claude.has_value());
    ASSERT_GT(firstWritable, 0.0) << "the load ended before the settings were read-only and writable again";
    if (seconds < 50) {
        EXPECT_GE(secondsSince1970(*claude), firstReadOnly) << "no stamp made while the settings were read-only";
        EXPECT_LT(secondsSince1970(*claude), firstWritable) << "no stamp made while the settings were read-only";
    } else {
        EXPECT_GE(secondsSince1970(*claude), t0 + seconds - 75) << "the settings were not written again";
    }
    EXPECT_FALSE(written.keptAsidePath().has_value());

    // Connections the status check closed may take a moment to go.
    waitUntil([&] { return descriptors(app.processId()).size() == startDescriptors.size(); }, 5s);
    EXPECT_EQ(descriptors(app.processId()), startDescriptors);

    ::kill(pid_t(app.processId()), SIGTERM);
    ASSERT_TRUE(app.waitForFinished(60'000));
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.exitCode(), 0) << apps.errorOutput(app);
}

} // namespace
