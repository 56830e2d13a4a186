// scripts/sign-release.sh against the application's own reading of the update feed: what the
// script signs is what the application accepts, and only from the key that signed it.

#include "DirectFeatures/UpdateFeed.h"
#include "tests/support/TemporaryFolder.h"

#include <QProcess>
#include <QStringList>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>

using namespace stayvant;
using namespace stayvant::testing;
namespace fs = std::filesystem;

namespace {

struct Result
{
    // Stays -1 unless the program ran to a normal exit, so a check for 0 also catches a failed
    // start, a timeout and a crash.
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs a program to its end and collects both output streams, blocking for at most 60 seconds.
Result run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    Result result;
    // Also false when the program could not be started, so errorString is kept in err for the
    // assertion message. Returning destroys the QProcess, which kills a child that is still
    // running.
    if (!process.waitForFinished(60'000)) {
        result.err = program.toStdString() + ": " + process.errorString().toStdString();
        return result;
    }
    // After a crash exitCode() has no meaning, so it is replaced by -1.
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = process.readAllStandardOutput().toStdString();
    result.err = process.readAllStandardError().toStdString();
    return result;
}

QString path(const fs::path &p)
{
    return QString::fromStdString(p.string());
}

QString script()
{
    // The test environment must set STAYVANT_SOURCE_DIR to the root of the source tree.
    return qEnvironmentVariable("STAYVANT_SOURCE_DIR") + QStringLiteral("/scripts/sign-release.sh");
}

// Gives each test its own folder with a freshly built package and two unrelated Ed25519 keys. key
// belongs to key.pem, which signs; otherKey stands for an application that trusts a different key.
class ReleaseSignature : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A small package with the control fields the script reads.
        fs::create_directories(folder / "tree/DEBIAN");
        fs::create_directories(folder / "tree/usr/share/stayvant");
        // The architecture must be the one the tests later pass to UpdateFeed::parse, and the
        // version is the one they expect back in the release.
        writeFile(folder / "tree/DEBIAN/control",
                  "Package: stayvant\nVersion: 2.3.4\nArchitecture: " + UpdateFeed::debianArchitecture()
                      + "\nMaintainer: Stayvant developers <developers@stayvant.app>\nDescription: test\n");
        writeFile(folder / "tree/usr/share/stayvant/payload", std::string(5000, 'x'));
        // Root ownership is recorded in the archive whoever runs the test, so no privileges are
        // needed.
        const Result built = run(QStringLiteral("dpkg-deb"),
                                 {QStringLiteral("--root-owner-group"), QStringLiteral("--build"),
                                  path(folder / "tree"), path(deb)});
        // A fatal failure here makes GoogleTest skip the test body, which would be pointless
        // without a package.
        ASSERT_EQ(built.exitCode, 0) << built.err;
        key = makeKey("key.pem");
        otherKey = makeKey("other.pem");
    }

    // The raw public key of a new private key written to `name`.
    std::string makeKey(const std::string &name, const QString &algorithm = QStringLiteral("ed25519"))
    {
        const fs::path file = folder / name;
        const Result made = run(QStringLiteral("openssl"),
                                {QStringLiteral("genpkey"), QStringLiteral("-algorithm"), algorithm,
                                 QStringLiteral("-out"), path(file)});
        // EXPECT rather than ASSERT, because the ASSERT macros cannot be used in a function that
        // returns a value.
        EXPECT_EQ(made.exitCode, 0) << made.err;
        const Result der = run(QStringLiteral("openssl"),
                               {QStringLiteral("pkey"), QStringLiteral("-in"), path(file), QStringLiteral("-pubout"),
                                QStringLiteral("-outform"), QStringLiteral("DER"), QStringLiteral("-out"),
                                path(folder / (name + ".pub"))});
        EXPECT_EQ(der.exitCode, 0) << der.err;
        const std::string bytes = readFile(folder / (name + ".pub"));
        // The DER form of an Ed25519 public key is a 12-byte header followed by the 32 raw key
        // bytes, so the tail is the key. The size test keeps the subtraction from wrapping round
        // when the export came out short.
        return bytes.size() >= UpdateSignature::publicKeySize
                   ? bytes.substr(bytes.size() - UpdateSignature::publicKeySize)
                   : std::string();
    }

    // Arguments go in the order key file, package, build number, download URL. Going through bash
    // means the script needs no executable bit.
    Result sign(const QStringList &arguments)
    {
        return run(QStringLiteral("bash"), QStringList{script()} + arguments);
    }

    TemporaryFolder folder;
    // Must stay declared after folder, since members are initialised in declaration order and this
    // path is built from it.
    fs::path deb = folder / "stayvant_2.3.4.deb";
    std::string key, otherKey;
};

TEST_F(ReleaseSignature, TheApplicationAcceptsTheEntryFromTheSigningKeyOnly)
{
    const QString url = QStringLiteral("https://downloads.stayvant.app/stayvant_2.3.4.deb");
    // Only the build and the URL are passed in; the version, size and hash checked below have to
    // come from the package itself.
    const Result signedEntry = sign({path(folder / "key.pem"), path(deb), QStringLiteral("41"), url});
    ASSERT_EQ(signedEntry.exitCode, 0) << signedEntry.err;
    const nlohmann::json entry = nlohmann::json::parse(signedEntry.out);
    const std::string feed = nlohmann::json{{"releases", {entry}}}.dump();
    // Size and hash are recomputed from the package on disk, so the script's figures are not
    // compared with themselves.
    const std::string bytes = readFile(deb);

    const auto releases = UpdateFeed::parse(feed, UpdateFeed::debianArchitecture(), key);
    ASSERT_TRUE(releases.has_value());
    ASSERT_EQ(releases->size(), 1u) << signedEntry.out;
    const UpdateFeed::Release &release = releases->front();
    EXPECT_EQ(release.file.kind, "deb");
    EXPECT_EQ(release.file.version, "2.3.4");
    EXPECT_EQ(release.file.build, 41u);
    EXPECT_EQ(release.file.size, bytes.size());
    EXPECT_EQ(release.file.sha256, UpdateSignature::sha256Hex(bytes));
    EXPECT_EQ(release.url, url.toStdString());

    // With the wrong key the feed still parses but yields no releases: a bad signature drops the
    // entry instead of failing the whole feed.
    const auto foreign = UpdateFeed::parse(feed, UpdateFeed::debianArchitecture(), otherKey);
    ASSERT_TRUE(foreign.has_value());
    EXPECT_TRUE(foreign->empty());

    // A newer build cannot be claimed for the same signature.
    nlohmann::json raised = entry;
    // Only the build differs from the entry accepted above, and the key is the right one, so the
    // rejection shows that the signature covers the build number.
    raised["build"] = 42;
    const auto claimed =
        UpdateFeed::parse(nlohmann::json{{"releases", {raised}}}.dump(), UpdateFeed::debianArchitecture(), key);
    ASSERT_TRUE(claimed.has_value());
    EXPECT_TRUE(claimed->empty());
}

TEST_F(ReleaseSignature, RefusesWhatItCannotSignFaithfully)
{
    const QString keyFile = path(folder / "key.pem");
    const QString url = QStringLiteral("https://downloads.stayvant.app/s.deb");
    writeFile(folder / "not-a-package", "text");
    writeFile(folder / "garbage.pem", "not a key");
    // A well-formed key of the wrong type, so the refusal has to come from its algorithm. The
    // returned bytes are not needed here, only the file.
    makeKey("ed448.pem", QStringLiteral("ed448"));
    // Each row spoils one argument of an otherwise valid call, so a refusal points to that
    // argument. "4x" starts with a digit to catch a check that looks only at the beginning, and
    // absent.pem is never created.
    const struct
    {
        const char *why;
        QStringList arguments;
    } rows[] = {
        {"too few arguments", {keyFile, path(deb), QStringLiteral("41")}},
        {"build not a number", {keyFile, path(deb), QStringLiteral("4x"), url}},
        {"build zero", {keyFile, path(deb), QStringLiteral("0"), url}},
        {"plain http", {keyFile, path(deb), QStringLiteral("41"), QStringLiteral("http://downloads.stayvant.app/s.deb")}},
        {"not a package", {keyFile, path(folder / "not-a-package"), QStringLiteral("41"), url}},
        {"not a key", {path(folder / "garbage.pem"), path(deb), QStringLiteral("41"), url}},
        {"another algorithm's key", {path(folder / "ed448.pem"), path(deb), QStringLiteral("41"), url}},
        {"missing key", {path(folder / "absent.pem"), path(deb), QStringLiteral("41"), url}},
    };
    for (const auto &row : rows) {
        const Result result = sign(row.arguments);
        EXPECT_NE(result.exitCode, 0) << row.why;
        // Standard output is what gets parsed as a feed entry, so a refusal must leave it empty,
        // without even a partial entry, and explain itself on standard error.
        EXPECT_TRUE(result.out.empty()) << row.why << ": " << result.out;
        EXPECT_FALSE(result.err.empty()) << row.why;
    }
}

} // namespace
