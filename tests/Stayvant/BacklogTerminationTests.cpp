// The real binary with a full backlog of hook events: SIGTERM still ends it at once, cleanly, with
// the inhibitor released. Its main thread is held still from outside (ptrace stops that one thread)
// while the listener keeps taking hooks, so the backlog is there when the thread runs again.

#include "Core/Listener/HookQueue.h"
#include "Platform/FileUserDefaults.h"
#include "tests/App/ListenerFixture.h"
#include "tests/Stayvant/ApplicationProcess.h"
#include "tests/support/PrivateBus.h"
#include "tests/support/TemporaryFolder.h"

#include <QDBusArgument>
#include <QProcess>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>

#include <csignal>
#include <sys/ptrace.h>
#include <sys/wait.h>

using namespace stayvant;
using namespace stayvant::testing;
using namespace std::chrono_literals;

namespace {

// Stops one thread of another process (its main thread: the thread id is the process id) and lets it
// run again when released. The process's other threads run on.
class ThreadStop
{
public:
    explicit ThreadStop(pid_t thread)
        : m_thread(thread)
    {
        if (::ptrace(PTRACE_SEIZE, thread, nullptr, nullptr) != 0) {
            m_error = std::string("cannot trace the thread: ") + std::strerror(errno);
            return;
        }
        m_attached = true;
        int status = 0;
        if (::ptrace(PTRACE_INTERRUPT, thread, nullptr, nullptr) != 0
            || ::waitpid(thread, &status, __WALL) != thread || !WIFSTOPPED(status)) {
            m_error = std::string("cannot stop the thread: ") + std::strerror(errno);
            return;
        }
        // Stopped on its way to a signal: the signal is handed back on release.
        if ((status >> 16) != PTRACE_EVENT_STOP)
            m_signal = WSTOPSIG(status);
    }
    ~ThreadStop() { release(); }
    ThreadStop(const ThreadStop &) = delete;
    ThreadStop &operator=(const ThreadStop &) = delete;

    bool stopped() const { return m_attached && m_error.empty(); }
    const std::string &error() const { return m_error; }

    void release()
    {
        if (std::exchange(m_attached, false))
            ::ptrace(PTRACE_DETACH, m_thread, nullptr, reinterpret_cast<void *>(std::intptr_t(m_signal)));
    }

private:
    pid_t m_thread;
    bool m_attached = false;
    int m_signal = 0;
    std::string m_error;
};

class BacklogTerminationTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(system.isRunning()) << system.error().toStdString();
        ASSERT_TRUE(session.isRunning()) << session.error().toStdString();
        ASSERT_TRUE(logind.isRunning()) << logind.error().toStdString();
        ASSERT_TRUE(portal.isRunning()) << portal.error().toStdString();
        std::filesystem::create_directories(folder / "home/.config");
        std::filesystem::create_directories(folder / "run");
        std::filesystem::permissions(folder / "run", std::filesystem::perms::owner_all);
        port = freePorts(1).at(0);
        FileUserDefaults(folder / "home/.config/Stayvant/settings.json")
            .set("listenerPort", std::int64_t(port));
    }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = session.environment(system.environment());
        const QString home = QString::fromStdString((folder / "home").string());
        for (const auto &[name, value] :
             {std::pair{"HOME", home},
              {"XDG_CONFIG_HOME", home + QStringLiteral("/.config")},
              {"XDG_RUNTIME_DIR", QString::fromStdString((folder / "run").string())},
              {"QT_QPA_PLATFORM", QStringLiteral("offscreen")}})
            env.insert(QLatin1String(name), value);
        return env;
    }

    // Whether the inhibitors held through logind and the portal are exactly these.
    bool inhibitorsAre(const std::vector<std::string> &reasons)
    {
        return waitUntil([&] {
            return listed(logind.call(QStringLiteral("/org/freedesktop/login1"),
                                      QStringLiteral("org.freedesktop.login1.Manager"),
                                      QStringLiteral("ListInhibitors")))
                       == reasons
                   && listed(portal.call(QStringLiteral("/org/freedesktop/portal/desktop"),
                                         QStringLiteral("org.freedesktop.DBus.Mock"),
                                         QStringLiteral("ListInhibitions")))
                          == reasons;
        });
    }

    // The reasons in a list of inhibitors: the third field of each structure.
    static std::vector<std::string> listed(const QDBusMessage &reply)
    {
        std::vector<std::string> texts;
        const QDBusArgument array = reply.arguments().value(0).value<QDBusArgument>();
        array.beginArray();
        while (!array.atEnd()) {
            array.beginStructure();
            for (int i = 0; !array.atEnd(); ++i) {
                const QVariant value = array.asVariant();
                if (i == 2)
                    texts.push_back(value.toString().toStdString());
            }
            array.endStructure();
        }
        array.endArray();
        return texts;
    }

    PrivateBus system{PrivateBus::Kind::system};
    PrivateBus session{PrivateBus::Kind::session};
    DBusMock logind{system, QStringLiteral("logind"), QStringLiteral("org.freedesktop.login1")};
    DBusMock portal{session, supportFile(QStringLiteral("dbusmock/portal_inhibit.py")),
                    QStringLiteral("org.freedesktop.portal.Desktop")};
    TemporaryFolder folder;
    ApplicationProcesses apps{folder.path()};
    std::uint16_t port = 0;
};

} // namespace

TEST_F(BacklogTerminationTest, SIGTERMDuringTheDrainOfAFullBacklogEndsAtOnce)
{
    QProcess &app = apps.launch(environment());
    const auto prompt = [](int id) {
        return hookRequest("UserPromptSubmit", R"({"session_id":"s)" + std::to_string(id) + R"("})");
    };
    ASSERT_TRUE(waitUntil([&] { return postRaw(port, prompt(0)) == 204; }, 60s)) << "no answer on " << port;
    const std::string reason = "An AI coding agent is working";
    ASSERT_TRUE(inhibitorsAre({reason}));

    // Hooks pile up while the main thread stands still, until the listener refuses them.
    {
        ThreadStop stop(pid_t(app.processId()));
        ASSERT_TRUE(stop.stopped()) << stop.error();
        std::atomic<int> accepted{0}, refused{0}, other{0};
        std::vector<std::thread> posters;
        for (int p = 0; p < 8; ++p) {
            posters.emplace_back([&, p] {
                const auto giveUp = std::chrono::steady_clock::now() + 30s;
                for (int i = p; refused == 0 && std::chrono::steady_clock::now() < giveUp; i += 8) {
                    const int status = postRaw(port, prompt(i % 64));
                    (status == 204 ? accepted : status == 503 ? refused : other)++;
                }
            });
        }
        for (std::thread &poster : posters)
            poster.join();
        EXPECT_EQ(other.load(), 0);
        ASSERT_GT(refused.load(), 0) << "the backlog did not reach its bound: " << accepted.load()
                                     << " hooks accepted";
        EXPECT_EQ(accepted.load(), int(HookQueue::capacity));
    }

    // The main thread runs again with the whole backlog before it; the termination comes first. It
    // shows as the listener closing (the sanitizers' own work at exit is not the program's).
    const auto sent = std::chrono::steady_clock::now();
    ::kill(pid_t(app.processId()), SIGTERM);
    while (RawClient(port).connected() && std::chrono::steady_clock::now() - sent < 10s)
        std::this_thread::sleep_for(1ms);
    const auto took = std::chrono::steady_clock::now() - sent;
    EXPECT_LE(took, 100ms) << std::chrono::duration<double, std::milli>(took).count() << " ms";
    ASSERT_TRUE(app.waitForFinished(10000));
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.exitCode(), 0);
    EXPECT_TRUE(inhibitorsAre({}));
}
