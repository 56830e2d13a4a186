// A stand-in for the application at launch: the mover with every system service real, but the
// user's answer, the home folder and the unmount command given by the environment. Each run
// appends what it did to the log: "running <executable>", then "moved" or "stayed", then "exit".

#include "DirectFeatures/ApplicationsMover.h"
#include "Platform/Relauncher.h"

#include <QCoreApplication>

#include <cstdlib>
#include <fstream>
#include <string>

#include <unistd.h>

using namespace stayvant;

namespace {

std::string variable(const char *name)
{
    const char *value = std::getenv(name);
    if (!value) {
        std::fprintf(stderr, "%s is not set\n", name);
        std::exit(2);
    }
    return value;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const std::string logPath = variable("STAYVANT_TEST_LOG");
    const std::filesystem::path home = variable("STAYVANT_TEST_HOME");
    const auto log = [&logPath](const std::string &line) {
        std::ofstream(logPath, std::ios::app) << line << '\n';
    };
    std::error_code error;
    log("running " + std::filesystem::read_symlink("/proc/self/exe", error).string());

    ShellRelauncher relauncher(home, "/bin/sh", variable("STAYVANT_TEST_UNMOUNT"));
    MoverServices services;
    services.unattended = [] { return false; };
    services.askToMove = [] { return true; };
    services.showFailure = [&log](const std::string &reason) { log("failure " + reason); };
    services.home = home;
    services.relauncher = &relauncher;
    const bool moved = ApplicationsMover(std::move(services)).moveIfNeeded();
    log(moved ? "moved" : "stayed");
    if (moved)
        QCoreApplication::exec(); // until the mover's queued quit
    // Give the relaunch script time to see that it waits for this process.
    ::usleep(300'000);
    log("exit");
    return 0;
}
