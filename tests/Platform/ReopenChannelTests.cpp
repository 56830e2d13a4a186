#include "Platform/ReopenChannel.h"

#include "tests/support/TemporaryFolder.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <future>

using namespace stayvant;

namespace {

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
    while (reopens == 0 && timer.elapsed() < 5000)
        QCoreApplication::processEvents();
    EXPECT_EQ(reopens, 1);

    first.reset(); // the first process ends: the channel can be claimed again
    EXPECT_TRUE(ReopenChannel::claim(path));
}

TEST(ReopenChannel, AStaleSocketFileDoesNotBlockTheClaim)
{
    stayvant::testing::TemporaryFolder folder;
    const QString path = QString::fromStdString((folder / "channel.sock").string());
    stayvant::testing::writeFile(folder / "channel.sock", "left over");
    EXPECT_TRUE(ReopenChannel::claim(path));
}

TEST(ReopenChannel, PathsDifferByProgram)
{
    const QString a = ReopenChannel::socketPath(QStringLiteral("/opt/Stayvant/Stayvant"));
    EXPECT_NE(a, ReopenChannel::socketPath(QStringLiteral("/home/ann/Stayvant/Stayvant")));
    EXPECT_EQ(a, ReopenChannel::socketPath(QStringLiteral("/opt/Stayvant/Stayvant")));
}

} // namespace
