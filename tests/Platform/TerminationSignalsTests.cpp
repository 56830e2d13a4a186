/*
 * Raises SIGTERM and SIGINT in the test process itself and checks that both arrive, in that order,
 * through a Qt signal.
 */
#include "Platform/TerminationSignals.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <vector>

using namespace stayvant;

namespace {

TEST(TerminationSignals, ReachTheMainLoopInsteadOfEndingTheProcess)
{
    TerminationSignals signals;
    std::vector<int> received;
    QObject::connect(&signals, &TerminationSignals::terminationRequested, &signals,
                     [&](int number) { received.push_back(number); });
    ::raise(SIGTERM);
    ::raise(SIGINT);
    QElapsedTimer timer;
    timer.start();
    // Ends after two signals or five seconds, so a lost signal fails the comparison instead of
    // hanging.
    while (received.size() < 2 && timer.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(received, (std::vector<int>{SIGTERM, SIGINT}));
}

} // namespace
