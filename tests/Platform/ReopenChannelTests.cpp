/*
 * Exercises the local socket through which a second launch reaches the copy already running. One
 * side holds the channel from claim and emits reopenRequested or actionRequested; the other asks
 * and gets back whether it was accepted. The holder answers from the event loop of the test's
 * thread, so a request has to be made from another thread while this one processes events. Further
 * tests cover where the socket may live, and that both sides check which user is at the other end.
 */
#include "Platform/ReopenChannel.h"

#include "tests/support/TemporaryFolder.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace stayvant;
namespace fs = std::filesystem;

namespace {

// The request blocks until it is answered, and the answer comes from this thread's event loop.
// Asking directly from here would leave nobody to answer, so the request runs on its own thread
// and events are processed between waits of 5 ms.
bool askWhilePumping(const QString &path)
{
    auto asked = std::async(std::launch::async, [&] { return ReopenChannel::askRunningToReopen(path); });
    while (asked.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready)
        QCoreApplication::processEvents();
    return asked.get();
}

TEST(ReopenChannel, ASecondLaunchAsksTheFirstToReopen)
{
    stayvant::testing::TemporaryFolder folder;
    const QString path = QString::fromStdString((folder / "channel.sock").string());

    EXPECT_FALSE(ReopenChannel::askRunningToReopen(path, 200)); // nobody listens yet
    auto first = ReopenChannel::claim(path);
    ASSERT_TRUE(first);
    int reopens = 0;
    QObject::connect(first.get(), &ReopenChannel::reopenRequested, first.get(), [&] { ++reopens; });

    EXPECT_FALSE(ReopenChannel::claim(path)); // held
    EXPECT_TRUE(askWhilePumping(path));
    QElapsedTimer timer;
    timer.start();
    // The signal may come after the asker already has its answer, so wait for it, up to five
    // seconds.
    while (reopens == 0 && timer.elapsed() < 5000)
        QCoreApplication::processEvents();
    EXPECT_EQ(reopens, 1);

    first.reset(); // the first process ends: the channel can be claimed again
    EXPECT_TRUE(ReopenChannel::claim(path));
}

TEST(ReopenChannel, ASecondLaunchHandsOverALauncherAction)
{
    stayvant::testing::TemporaryFolder folder;
    const QString path = QString::fromStdString((folder / "channel.sock").string());
    auto first = ReopenChannel::claim(path);
    ASSERT_TRUE(first);
    QStringList actions;
    int reopens = 0;
    QObject::connect(first.get(), &ReopenChannel::actionRequested, first.get(),
                     [&](const QString &action) { actions << action; });
    QObject::connect(first.get(), &ReopenChannel::reopenRequested, first.get(), [&] { ++reopens; });
    // The same arrangement as askWhilePumping, for a request that carries an action name.
    const auto askToRun = [&](const QString &action) {
        auto asked = std::async(std::launch::async, [&] { return ReopenChannel::askRunningToRun(path, action); });
        while (asked.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready)
            QCoreApplication::processEvents();
        return asked.get();
    };

    EXPECT_TRUE(askToRun(QStringLiteral("keep-awake")));
    // Refused names: empty, with a capital, with a space, or with a line break, even a trailing
    // one.
    for (const char *bad : {"", "Settings", "a b", "x\nreopen", "settings\n"})
        EXPECT_FALSE(askToRun(QString::fromLatin1(bad))) << bad;
    EXPECT_FALSE(askToRun(QString(70, QLatin1Char('a')))) << "too long";
    QElapsedTimer timer;
    timer.start();
    while (actions.isEmpty() && timer.elapsed() < 5000)
        QCoreApplication::processEvents();
    EXPECT_EQ(actions, QStringList{QStringLiteral("keep-awake")});
    // The line break in one of the bad names did not smuggle in a reopen request.
    EXPECT_EQ(reopens, 0);
}

TEST(ReopenChannel, AStaleSocketFileDoesNotBlockTheClaim)
{
    stayvant::testing::TemporaryFolder folder;
    const QString path = QString::fromStdString((folder / "channel.sock").string());
    // An ordinary file, not a socket, sits at the path with nobody behind it.
    stayvant::testing::writeFile(folder / "channel.sock", "left over");
    EXPECT_TRUE(ReopenChannel::claim(path));
}

TEST(ReopenChannel, PathsDifferByProgram)
{
    stayvant::testing::TemporaryFolder runtime;
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(runtime.path().string()));
    const QString a = ReopenChannel::socketPath(QStringLiteral("/opt/Stayvant/Stayvant"));
    // The program's path decides the socket's name: two copies in different places get different
    // ones, and the same path gives the same one again.
    EXPECT_NE(a, ReopenChannel::socketPath(QStringLiteral("/home/ann/Stayvant/Stayvant")));
    EXPECT_EQ(a, ReopenChannel::socketPath(QStringLiteral("/opt/Stayvant/Stayvant")));
    EXPECT_TRUE(a.startsWith(QString::fromStdString(runtime.path().string()) + QLatin1Char('/')))
        << a.toStdString();
    // A null value means the variable was unset, which differs from set but empty, so it is
    // removed again and not set to an empty string.
    if (saved.isNull())
        qunsetenv("XDG_RUNTIME_DIR");
    else
        qputenv("XDG_RUNTIME_DIR", saved);
}

TEST(ReopenChannel, TheFolderOutsideTheRuntimeFolderIsUsedOnlyWhenPrivate)
{
    const uid_t me = ::getuid();
    const uid_t stranger = me + 4242;
    struct Case
    {
        const char *name;
        std::function<void(const fs::path &folder)> prepare;
        const char *problem; // none: usable
    };
    const Case cases[] = {
        {"missing: made private", [](const fs::path &) {}, nullptr},
        {"ours and private", [](const fs::path &folder) { ::mkdir(folder.c_str(), 0700); }, nullptr},
        {"a link to a private folder",
         [](const fs::path &folder) {
             const fs::path real = folder.parent_path() / "real";
             ::mkdir(real.c_str(), 0700);
             fs::create_directory_symlink(real, folder);
         },
         "is a symbolic link"},
        {"a file", [](const fs::path &folder) { stayvant::testing::writeFile(folder, ""); },
         "is not a folder"},
        {"open to others",
         [](const fs::path &folder) {
             ::mkdir(folder.c_str(), 0700);
             ::chmod(folder.c_str(), 0777);
         },
         "has mode 0777, not 0700"},
        {"made by another user",
         [stranger](const fs::path &folder) {
             ::mkdir(folder.c_str(), 0700);
             // Giving a folder to another user needs root. The assertion leaves only this lambda,
             // not the test.
             ASSERT_EQ(::chown(folder.c_str(), stranger, stranger), 0) << "tests run as root";
         },
         "belongs to another user"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        stayvant::testing::TemporaryFolder root;
        const fs::path folder = root / ("stayvant-" + std::to_string(me));
        c.prepare(folder);
        // Stays zero when the folder does not exist yet; that case is a usable one, where before
        // is not compared.
        struct stat before = {};
        ::lstat(folder.c_str(), &before);

        QString problem;
        const auto chosen =
            ReopenChannel::privateFolder(QString::fromStdString(root.path().string()), &problem);
        struct stat after = {};
        // lstat looks at the entry itself, so for the link case it shows the link and not the
        // folder behind it.
        ASSERT_EQ(::lstat(folder.c_str(), &after), 0);
        if (!c.problem) {
            EXPECT_EQ(chosen, QString::fromStdString(folder.string()));
            EXPECT_TRUE(S_ISDIR(after.st_mode));
            // The mask takes in the set-id and sticky bits as well, so 0700 must be the whole
            // mode.
            EXPECT_EQ(after.st_mode & 07777, 0700u);
            EXPECT_EQ(after.st_uid, me);
        } else {
            EXPECT_EQ(chosen, std::nullopt);
            EXPECT_EQ(problem.toStdString(), folder.string() + " " + c.problem);
            EXPECT_EQ(after.st_mode, before.st_mode) << "left as it was";
            EXPECT_EQ(after.st_uid, before.st_uid);
        }
    }

    // A folder that cannot be made (root may write anywhere, so its parent is missing instead).
    stayvant::testing::TemporaryFolder root;
    QString problem;
    EXPECT_EQ(ReopenChannel::privateFolder(QString::fromStdString((root / "gone").string()), &problem),
              std::nullopt);
    EXPECT_NE(problem.indexOf(QStringLiteral("cannot be made")), -1) << problem.toStdString();
}

// A socket planted at the channel's name that says "ok" to anyone, listening as `user`.
class PlantedSocket
{
public:
    PlantedSocket(const fs::path &path, uid_t user)
    {
        // The pipe tells the parent when the child is listening, so no test connects too early. If
        // the child fails it exits without writing, and the read gets 0 bytes instead of 1.
        int ready[2];
        EXPECT_EQ(::pipe(ready), 0);
        m_pid = ::fork();
        if (m_pid == 0) {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address = {};
            address.sun_family = AF_UNIX;
            // Copies at most one byte less than the array holds; the zeroed struct then keeps the
            // path terminated.
            std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
            // The peer's user is the one in effect when it starts listening.
            if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || ::setuid(user) != 0
                || ::listen(fd, 4) != 0)
                ::_exit(1);
            [[maybe_unused]] const ssize_t told = ::write(ready[1], "r", 1);
            for (;;) {
                const int client = ::accept(fd, nullptr, nullptr);
                char request[16];
                if (::read(client, request, sizeof request) > 0) {
                    [[maybe_unused]] const ssize_t answered = ::write(client, "ok\n", 3);
                }
                ::close(client);
            }
        }
        // The parent's own write end must be closed before the read, or a child that died would
        // leave it waiting for ever.
        char byte = 0;
        ::close(ready[1]);
        EXPECT_EQ(::read(ready[0], &byte, 1), 1) << "the planted socket did not start";
        ::close(ready[0]);
    }
    ~PlantedSocket()
    {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }

private:
    pid_t m_pid;
};

TEST(ReopenChannel, OnlyAProcessOfTheSameUserIsTrusted)
{
    ASSERT_EQ(::getuid(), 0u) << "planting a socket as another user needs root";
    const uid_t stranger = 65534;
    // Both sockets answer ok, so what tells them apart is the user of the listening process.
    for (const uid_t owner : {::getuid(), stranger}) {
        SCOPED_TRACE(owner == stranger ? "planted by another user" : "a process of this user");
        stayvant::testing::TemporaryFolder folder;
        const fs::path path = folder / "channel.sock";
        PlantedSocket planted(path, owner);
        EXPECT_EQ(ReopenChannel::askRunningToReopen(QString::fromStdString(path.string()), 2000),
                  owner != stranger);
    }

    // The running side ignores a request from a process of another user.
    stayvant::testing::TemporaryFolder folder;
    const QString path = QString::fromStdString((folder / "channel.sock").string());
    // The channel is told to accept the stranger's user, which makes this process the foreign one
    // without starting another.
    auto channel = ReopenChannel::claim(path, stranger);
    ASSERT_TRUE(channel);
    int reopens = 0;
    QObject::connect(channel.get(), &ReopenChannel::reopenRequested, channel.get(), [&] { ++reopens; });
    EXPECT_FALSE(askWhilePumping(path));
    QCoreApplication::processEvents();
    EXPECT_EQ(reopens, 0);
}

} // namespace
