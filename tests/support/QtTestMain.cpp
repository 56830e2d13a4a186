#include <QCoreApplication>

#include <gtest/gtest.h>

// Tests that need an event loop run with a QCoreApplication on the main thread.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
