// The real binary given options it answers by itself, or refuses: it prints, ends, and leaves no
// trace in its home or runtime folder.

#include "tests/Stayvant/ApplicationProcess.h"
#include "tests/support/TemporaryFolder.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

using namespace stayvant::testing;
namespace fs = std::filesystem;

namespace {

// Lists everything below the folder, at any depth, as paths relative to it, so an empty result
// means that not even an empty subfolder was created. The iterator's order is unspecified, which
// is no matter while results are compared only with an empty list. A folder that does not exist
// makes it throw.
std::vector<std::string> contents(const fs::path &folder)
{
    std::vector<std::string> found;
    for (const auto &entry : fs::recursive_directory_iterator(folder))
        found.push_back(fs::relative(entry.path(), folder).string());
    return found;
}

TEST(CommandLine, OptionsItAnswersOrRefusesStartNothingAndWriteNothing)
{
    // Part of the expected output below. Without it the cases would look for a version text with
    // no version in it, so the test ends here.
    const std::string version = qEnvironmentVariable("STAYVANT_VERSION").toStdString();
    ASSERT_FALSE(version.empty()) << "STAYVANT_VERSION is not set";
    const std::string usage = "usage: Stayvant [--action=settings|keep-awake|stop-keeping-awake]";
    struct Case
    {
        QStringList arguments;
        int exitCode;
        std::string outStart; // empty: nothing on standard output
        std::string errPart;  // empty: nothing on standard error
    };
    // Status 0 goes with text on standard output alone, 2 with text on standard error alone. With
    // --help and --bogus together the refusal wins, although --help comes first.
    const std::vector<Case> cases{
        {{QStringLiteral("--help")}, 0, usage, {}},
        {{QStringLiteral("--version")}, 0, "Version " + version + " (", {}},
        // Qt's own options are Qt's: they do not count as unknown.
        {{QStringLiteral("-platform"), QStringLiteral("offscreen"), QStringLiteral("--version")}, 0,
         "Version " + version + " (", {}},
        {{QStringLiteral("--bogus")}, 2, {}, "Stayvant has no option \"--bogus\".\n" + usage},
        {{QStringLiteral("-h")}, 2, {}, "Stayvant has no option \"-h\".\n" + usage},
        {{QStringLiteral("--help"), QStringLiteral("--bogus")}, 2, {}, "no option \"--bogus\""},
        {{QStringLiteral("stray")}, 2, {}, "Stayvant takes no argument \"stray\".\n" + usage},
        {{QStringLiteral("--action=fly")}, 2, {}, "Stayvant has no action \"fly\"; it knows settings, keep-awake and stop-keeping-awake.\n" + usage},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
        // New folders for each case, so that a file left by one cannot be blamed on the next. Only
        // home and run are searched afterwards, not bin.
        TemporaryFolder folder;
        fs::create_directories(folder / "bin");
        fs::create_directories(folder / "home");
        fs::create_directories(folder / "run");
        // The XDG base directory rules ask for a runtime folder that its owner alone can enter.
        fs::permissions(folder / "run", fs::perms::owner_all);
        ApplicationProcesses apps(folder / "bin");
        // Starts empty: the program gets just the variables inserted here and nothing else of the
        // tester's own session.
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH"));
        environment.insert(QStringLiteral("HOME"), QString::fromStdString((folder / "home").string()));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString((folder / "run").string()));
        environment.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // Neither address leads to a bus, so the options have to be answered without one.
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent"));
        environment.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent"));
        // Handed on by name because the environment was built from nothing. One that is not set
        // arrives as an empty string.
        for (const char *name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
            environment.insert(QLatin1String(name), qEnvironmentVariable(name));

        QProcess process;
        process.setProcessEnvironment(environment);
        process.start(apps.program(), c.arguments);
        ASSERT_TRUE(process.waitForStarted(10000));
        const bool ended = process.waitForFinished(30000);
        // A program that starts up in full instead of answering would run on. It is killed so that
        // its output can still be read; ended stays false and fails the case.
        if (!ended) {
            process.kill();
            process.waitForFinished(5000);
        }
        EXPECT_TRUE(ended) << "the program kept running";
        const std::string out = process.readAllStandardOutput().toStdString();
        const std::string err = process.readAllStandardError().toStdString();
        // After a crash the exit code means nothing, so -1 stands in for it, which no case
        // expects.
        EXPECT_EQ(process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, c.exitCode) << err;
        if (c.outStart.empty())
            EXPECT_EQ(out, "");
        else
            EXPECT_EQ(out.substr(0, c.outStart.size()), c.outStart) << out;
        // The text may stand anywhere on standard error, whereas standard output has to begin with
        // its text.
        if (c.errPart.empty())
            EXPECT_EQ(err, "");
        else
            EXPECT_NE(err.find(c.errPart), std::string::npos) << err;
        EXPECT_EQ(contents(folder / "home"), std::vector<std::string>{});
        EXPECT_EQ(contents(folder / "run"), std::vector<std::string>{});
    }
}

} // namespace
