/*
 * Drives the updater through whole checks: feed, offer, download, verification, hand-over and
 * relaunch. The network part is real, with openssl making certificates for one test and a python3
 * server giving out feeds and packages over TLS, while windows, timers, clock, defaults and
 * relauncher are fakes. A test publishes a feed, queues the choices for the update windows, starts
 * an updater and runs the event loop until it may check again. The outcome is then read from the
 * windows shown, the URLs caught and the files left in the download folder.
 */
#include "DirectFeatures/FeedUpdater.h"

#include "DirectFeatures/UpdateAlerts.h"
#include "DirectFeatures/UpdateSignature.h"
#include "Platform/Relauncher.h"
#include "Platform/UserDefaults.h"
#include "tests/DirectFeatures/TestSigningKey.h"
#include "tests/support/EventLoop.h"
#include "tests/support/FakeClock.h"
#include "tests/support/FakeScheduler.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QFile>
#include <QProcess>
#include <QSslCertificate>

#include <nlohmann/json.hpp>

#include <sys/stat.h>

using namespace stayvant;
using namespace stayvant::testing;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// Catches what the updater hands to the desktop.
class UrlCatcher : public QObject
{
    Q_OBJECT

public:
    std::vector<QUrl> opened;

public Q_SLOTS:
    // QDesktopServices finds this by its name, given as the string "open", so it has to stay a
    // slot taking one QUrl.
    void open(const QUrl &url) { opened.push_back(url); }
};

QString q(const std::string &text)
{
    return QString::fromStdString(text);
}

// Runs a command; fails the test with its output when it does not succeed.
void run(const std::vector<std::string> &command)
{
    // The arguments go to the program one by one with no shell between, so paths with spaces need
    // no quoting. The error message below reads command[1], so a command needs at least one
    // argument.
    QStringList arguments;
    for (std::size_t i = 1; i < command.size(); ++i)
        arguments.push_back(q(command[i]));
    QProcess process;
    // openssl explains its failures on standard error; merging the channels brings that text into
    // the exception.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(q(command[0]), arguments);
    // waitForFinished() also returns false when the program could not be started. The exit code
    // means something only after a normal exit, so that is asked first.
    if (!process.waitForFinished(30'000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        throw std::runtime_error(command[0] + " " + command[1] + " failed: " + process.readAll().toStdString());
}

// A certificate authority made for one test run, and a server certificate for 127.0.0.1 signed by it.
struct ThrowawayCA
{
    // A client is told to trust ca; the server presents server and proves it with serverKey.
    fs::path ca, server, serverKey;

    // Three openssl steps that depend on each other: a self-signed authority, a signing request
    // with the server's key, and the authority's signature on that request. The name prefixes each
    // file, so two authorities can share one folder.
    ThrowawayCA(const fs::path &folder, const std::string &name)
        : ca(folder / (name + "-ca.pem"))
        , server(folder / (name + "-server.pem"))
        , serverKey(folder / (name + "-server.key"))
    {
        const std::string d = (folder / name).string();
        // -nodes leaves the private keys without a passphrase; otherwise openssl would stop to ask
        // for one.
        const std::vector<std::string> ec{"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
        // Takes the command by value and appends the key options to that copy, so both key-making
        // calls share them.
        const auto with = [&ec](std::vector<std::string> command) {
            command.insert(command.end(), ec.begin(), ec.end());
            return command;
        };
        // Without CA:TRUE and keyCertSign a client that checks the chain would not accept this
        // certificate as an issuer.
        run(with({"openssl", "req", "-x509", "-days", "2", "-subj", "/CN=Throwaway " + name, "-keyout", d + "-ca.key",
                  "-out", ca.string(), "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
                  "keyUsage=critical,keyCertSign"}));
        run(with({"openssl", "req", "-new", "-subj", "/CN=127.0.0.1", "-keyout", serverKey.string(), "-out", d + ".csr"}));
        // TLS clients compare an address with the IP entries of subjectAltName, so the common name
        // alone would not do. The entry is passed by file at the signing step, into the
        // certificate itself.
        writeFile(folder / (name + ".ext"), "subjectAltName=IP:127.0.0.1\n");
        run({"openssl", "x509", "-req", "-days", "2", "-in", d + ".csr", "-CA", ca.string(), "-CAkey", d + "-ca.key",
             "-CAcreateserial", "-out", server.string(), "-extfile", d + ".ext"});
    }
};

// python3's file server under TLS, on a free port of 127.0.0.1.
class TlsServer
{
public:
    // Returns once the server has printed its port, so a URL made afterwards points at a known
    // port. Throws if the process does not start or stays silent for ten seconds.
    TlsServer(const fs::path &folder, const ThrowawayCA &ca)
    {
        const char *source = std::getenv("STAYVANT_SOURCE_DIR");
        if (!source)
            throw std::runtime_error("STAYVANT_SOURCE_DIR is not set");
        m_process.start(QStringLiteral("/usr/bin/python3"),
                        {q(std::string(source) + "/tests/DirectFeatures/tls_file_server.py"), q(folder.string()),
                         q(ca.server.string()), q(ca.serverKey.string())});
        if (!m_process.waitForStarted() || !m_process.waitForReadyRead(10'000))
            throw std::runtime_error("the TLS file server did not start: "
                                     + m_process.readAllStandardError().toStdString());
        // toInt() gives 0 for text that is no number, so the check below covers an unreadable line
        // as well as a bad port.
        port = m_process.readLine().trimmed().toInt();
        if (port <= 0)
            throw std::runtime_error("the TLS file server gave no port");
    }
    ~TlsServer()
    {
        // Killing only sends the signal; waiting afterwards lets the child end before its QProcess
        // is destroyed.
        m_process.kill();
        m_process.waitForFinished();
    }

    // Uses the address rather than a host name, because the certificate is issued for 127.0.0.1.
    std::string url(const std::string &name) const { return "https://127.0.0.1:" + std::to_string(port) + "/" + name; }

    int port = 0;

private:
    QProcess m_process;
};

const std::string ourVersion = "0.1.0";
// The dividing line for the feeds below: build 12 is offered as newer, while a feed with build 10
// counts as up to date.
constexpr std::uint64_t ourBuild = 10;

// Holds the fakes and folders shared by the tests. The updater receives plain pointers to them, so
// an updater must not outlive the fixture; the tests keep theirs in local variables.
class FeedUpdaterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // These handlers are set for the whole process. They keep a test from opening a real
        // browser or installer, and TearDown has to remove them before the catcher they point to
        // is gone.
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "open");
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "open");
        fs::create_directories(served);
        fs::create_directories(program.parent_path());
        writeFile(program, "the running program");
    }
    void TearDown() override
    {
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    }

    QSslConfiguration trusting(const ThrowawayCA &authority) const
    {
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        // This replaces the system's list instead of adding to it, so a server certified by
        // another authority is refused.
        ssl.setCaCertificates(QSslCertificate::fromPath(q(authority.ca.string())));
        return ssl;
    }

    // A feed offering one package of `build`, signed by `signer` over `signedBytes`, served as `served`.
    void publish(const std::string &feedName, std::uint64_t build, const std::string &signedBytes,
                 const std::string &servedBytes, const TestSigningKey &signer, const TlsServer &server)
    {
        // Build 12 is served as stayvant-12_amd64.deb and called version 0.2.12.
        const std::string packageName = "stayvant-" + std::to_string(build) + "_amd64.deb";
        // Size and hash come from signedBytes, while the bytes written for the server are
        // servedBytes. Passing two different strings is how a test makes a package that does not
        // match its own signed statement.
        UpdateStatement statement{"deb", "amd64", "0.2." + std::to_string(build), build, signedBytes.size(),
                                  UpdateSignature::sha256Hex(signedBytes)};
        // The braces decide the JSON shape: a list of pairs that start with a string becomes an
        // object, another list an array. Here releases and files are each an array with one object
        // in it.
        const json feed = {
            {"releases",
             {{{"version", statement.version},
               {"build", build},
               {"notes", "https://example.org/notes"},
               {"files",
                {{{"kind", "deb"},
                  {"arch", "amd64"},
                  {"url", server.url(packageName)},
                  {"size", statement.size},
                  {"sha256", statement.sha256},
                  {"signature", signer.signBase64(statement)}}}}}}}};
        writeFile(served / feedName, feed.dump());
        writeFile(served / packageName, servedBytes);
    }

    // Returns an updater that has already been started with the fixture's public key, so feeds
    // signed by another key do not count. Quitting is only counted, which lets the test process go
    // on.
    std::unique_ptr<FeedUpdater> makeUpdater(const std::string &feedUrl, const QSslConfiguration &ssl)
    {
        FeedUpdaterSettings settings{feedUrl, {}, ourVersion, ourBuild, "amd64", InstallationForm::package,
                                     folder / "cache/Stayvant/updates", program};
        FeedUpdaterServices services;
        services.defaults = &defaults;
        services.alerts = &alerts;
        services.scheduler = &scheduler;
        services.relauncher = &relauncher;
        services.clock = clock.clock();
        services.ssl = ssl;
        services.quit = [this] { ++quits; };
        auto updater = std::make_unique<FeedUpdater>(std::move(settings), std::move(services));
        updater->start(key.publicKey());
        return updater;
    }

    // A check the user asked for, until the updater may check again with something shown.
    void checkByHand(FeedUpdater &updater)
    {
        // The fatal assertions return from this helper only, not from the test that called it, and
        // they compile only in a function returning void.
        ASSERT_TRUE(updater.canCheck());
        updater.checkForUpdates();
        EXPECT_FALSE(updater.canCheck());
        // Both halves are needed: the updater is idle again and a window has appeared. Windows
        // from an earlier check would satisfy the second half at once, so a test that checks twice
        // clears alerts.shown in between.
        ASSERT_TRUE(waitUntil([&] { return updater.canCheck() && !alerts.shown.empty(); }, std::chrono::seconds(30)))
            << "the check did not end";
    }

    std::vector<std::string> downloaded() const
    {
        std::vector<std::string> names;
        // With an error code a folder that does not exist gives an empty range instead of an
        // exception, so "never created" and "emptied" both read as no downloads.
        std::error_code ignored;
        for (const auto &entry : fs::directory_iterator(folder / "cache/Stayvant/updates", ignored))
            names.push_back(entry.path().filename().string());
        return names;
    }

    // Has to stay the first member: the two paths below are built from it, and members are
    // initialised in the order of their declaration.
    TemporaryFolder folder;
    fs::path served = folder / "served";
    fs::path program = folder / "bin/Stayvant";
    UrlCatcher catcher;
    InMemoryUserDefaults defaults;
    FakeUpdateAlerts alerts;
    FakeScheduler scheduler;
    FakeRelauncher relauncher;
    FakeClock clock;
    TestSigningKey key;
    int quits = 0;
};

TEST_F(FeedUpdaterTest, AVerifiedPackageGoesToTheInstallerAndARenamedProgramAsksToRelaunch)
{
    const ThrowawayCA authority(folder.path(), "trusted");
    const TlsServer server(served, authority);
    const std::string package(300'000, 'p');
    publish("feed.json", 12, package, package, key, server);
    // One choice is used for each offer. Reading the notes does not end the offer, so the same
    // window comes back and the second choice installs; that is why "available" appears twice
    // below.
    alerts.choices = {UpdateAlerts::Choice::releaseNotes, UpdateAlerts::Choice::install};
    const auto updater = makeUpdater(server.url("feed.json"), trusting(authority));

    checkByHand(*updater);

    const fs::path saved = folder / "cache/Stayvant/updates/stayvant-12.deb";
    ASSERT_EQ(alerts.shown, (std::vector<std::string>{"available 0.2.12 notes install", "available 0.2.12 notes install",
                                                      "progress 0.2.12", "closeProgress", "saved " + saved.string()}));
    ASSERT_EQ(catcher.opened.size(), 2u);
    EXPECT_EQ(catcher.opened[0], QUrl(QStringLiteral("https://example.org/notes")));
    EXPECT_EQ(catcher.opened[1], QUrl::fromLocalFile(q(saved.string())));
    EXPECT_EQ(readFile(saved), package);
    // The saved package must be readable and writable by its owner alone, and its folder open to
    // nobody else. The mask strips the file type from st_mode before the comparison.
    struct stat status {};
    ASSERT_EQ(::stat(saved.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(saved.parent_path().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    EXPECT_EQ(alerts.lastReceived, package.size());

    // The package manager writes the new program beside ours and renames it over.
    writeFile(folder / "bin/.Stayvant.dpkg-new", "the new program");
    // The rename puts a different file under the same path without writing to the old one, so the
    // updater has to notice the replacement at the path itself.
    fs::rename(folder / "bin/.Stayvant.dpkg-new", program);
    // Quitting is the step waited for; the window and the relaunch request are expected to be
    // there by then.
    ASSERT_TRUE(waitUntil([&] { return quits == 1; }));
    EXPECT_EQ(alerts.shown.back(), "installed 0.2.12");
    ASSERT_EQ(relauncher.requests.size(), 1u);
    EXPECT_EQ(relauncher.requests[0].program, program);
    // Our own process id, so that the relauncher can wait for this process to end before it starts
    // the new program.
    EXPECT_EQ(relauncher.requests[0].waitFor, ::getpid());
    EXPECT_FALSE(relauncher.requests[0].device);
}

// Whatever goes wrong, nothing is opened, nothing is left in the download folder, and the updater
// may check again.
TEST_F(FeedUpdaterTest, NothingUnverifiedIsKeptOrOpened)
{
    const ThrowawayCA authority(folder.path(), "trusted");
    const ThrowawayCA foreign(folder.path(), "foreign");
    const TlsServer server(served, authority);
    // Serves the same folder as the other server, so the certificate's issuer is what makes the
    // foreign case fail.
    const TlsServer foreignServer(served, foreign);
    const TestSigningKey otherKey;
    const std::string package(200'000, 'p');
    // One byte differs and the length does not, so a comparison of sizes would let this package
    // through and the hash has to catch it. The truncated and overlong ones miss the signed
    // 200,000 bytes by one: 199,999 and 200,001.
    std::string tampered = package;
    tampered[1000] = 'q';
    publish("current.json", ourBuild, package, package, key, server);
    publish("tampered.json", 21, package, tampered, key, server);
    publish("badly-signed.json", 22, package, package, otherKey, server);
    publish("truncated.json", 23, package, package.substr(0, package.size() - 1), key, server);
    publish("overlong.json", 24, package, package + "x", key, server);
    // Well-formed JSON with an empty release list; what sets it apart is the padding, which takes
    // it just over 2 MiB.
    writeFile(served / "large.json", R"({"releases":[],"padding":")" + std::string(2 * 1024 * 1024, 'x') + "\"}");

    const std::string unverified = "downloadFailed The download does not carry a valid signature, so it was deleted. "
                                   "Nothing was installed.";
    struct Case
    {
        std::string name;
        std::string feedUrl;
        std::string expected; // the last window shown; a prefix for system errors
    };
    // The outcome shows where a case is stopped. A release signed by the wrong key is dropped
    // while the feed is read, so the user sees "up to date"; a package that differs from its
    // statement is found out after the download; feed and connection trouble ends as a failed
    // check.
    const Case cases[] = {
        {"up to date", server.url("current.json"), "upToDate 0.1.0"},
        {"tampered", server.url("tampered.json"), unverified},
        {"badly signed: not offered", server.url("badly-signed.json"), "upToDate 0.1.0"},
        {"truncated", server.url("truncated.json"), unverified},
        {"overlong", server.url("overlong.json"), unverified},
        {"2-MiB feed", server.url("large.json"), "checkFailed The update server did not send a valid list of releases."},
        {"redirect to http", server.url("redirect/current.json"), "checkFailed "},
        {"foreign CA", foreignServer.url("current.json"), "checkFailed The update server could not be reached: "},
        {"missing feed", server.url("missing.json"), "checkFailed "},
    };
    // The cases share the fixture, so windows and caught URLs are cleared for each. The install
    // choice is queued even where no offer is expected, so that a wrong offer would be taken up
    // and show itself.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        alerts.shown.clear();
        alerts.choices = {UpdateAlerts::Choice::install};
        catcher.opened.clear();
        const auto updater = makeUpdater(c.feedUrl, trusting(authority));
        checkByHand(*updater);
        EXPECT_TRUE(alerts.shown.back().starts_with(c.expected)) << alerts.shown.back();
        EXPECT_TRUE(catcher.opened.empty());
        EXPECT_TRUE(downloaded().empty());
        EXPECT_TRUE(updater->canCheck());
    }
}

TEST_F(FeedUpdaterTest, CancellingTheDownloadDeletesIt)
{
    const ThrowawayCA authority(folder.path(), "trusted");
    const TlsServer server(served, authority);
    // Far larger than the packages of the other tests, so that the cancel has a running transfer
    // to interrupt.
    const std::string package(8 * 1024 * 1024, 'p');
    publish("feed.json", 12, package, package, key, server);
    alerts.choices = {UpdateAlerts::Choice::install};
    alerts.onProgressShown = [this] {
        // Queued instead of called directly: the cancel arrives from the event loop, after the
        // call that shows the progress window has returned, much as a click would.
        QMetaObject::invokeMethod(&catcher, [this] { alerts.cancelProgress(); }, Qt::QueuedConnection);
    };
    const auto updater = makeUpdater(server.url("feed.json"), trusting(authority));
    updater->checkForUpdates();
    ASSERT_TRUE(waitUntil([&] { return updater->canCheck(); }, std::chrono::seconds(30)));
    EXPECT_EQ(alerts.shown.back(), "closeProgress");
    // Leaves time for late network events, which could otherwise write the file or open it after
    // the test has looked.
    processEventsFor(std::chrono::milliseconds(200));
    EXPECT_TRUE(downloaded().empty());
    EXPECT_TRUE(catcher.opened.empty());
}

// Automatic checks: a minute after start, then a day after the last one; silent when they fail.
TEST_F(FeedUpdaterTest, AutomaticChecksFollowTheLastOne)
{
    struct Case
    {
        std::string name;
        std::optional<Seconds> lastCheckAgo; // negative: in the future
        bool automatic;
        bool checksAtOneMinute;
    };
    // The limit is inclusive: a check 86,400 seconds ago is due again, one 3,600 seconds ago is
    // not. A time in the future counts as due, so a clock once set wrong cannot hold checks back.
    const Case cases[] = {
        {"never checked", std::nullopt, true, true},
        {"checked an hour ago", Seconds{3600.0}, true, false},
        {"checked a day ago", Seconds{86'400.0}, true, true},
        {"checked in the future", Seconds{-3600.0}, true, true},
        {"turned off", std::nullopt, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        InMemoryUserDefaults fresh;
        // Assigned rather than replaced, so the settings of the previous case vanish while the
        // object the updater points to stays the same.
        defaults = fresh;
        alerts.shown.clear();
        // Subtracting the negative value of the "future" case gives a date one hour after now.
        if (c.lastCheckAgo)
            defaults.set(FeedUpdater::lastCheckKey, clock.now() - *c.lastCheckAgo);
        // Nothing listens there: every check fails, and says nothing.
        const auto updater = makeUpdater("https://127.0.0.1:1/feed.json", QSslConfiguration::defaultConfiguration());
        updater->setAutomaticallyChecks(c.automatic);
        // Timers and the time of day are separate fakes. Here the timers move and the clock stands
        // still, so the date recorded by a check still equals clock.now() below.
        scheduler.advance(Seconds{59.0});
        EXPECT_TRUE(updater->canCheck());
        scheduler.advance(Seconds{1.0});
        // A running check is recognised by canCheck() being false. This is read before the event
        // loop turns, while the failing connection cannot yet have ended the check.
        EXPECT_EQ(!updater->canCheck(), c.checksAtOneMinute);
        ASSERT_TRUE(waitUntil([&] { return updater->canCheck(); }));
        processEventsFor(std::chrono::milliseconds(50));
        EXPECT_TRUE(alerts.shown.empty());
        if (c.checksAtOneMinute) {
            // The time is recorded although the check failed, so an unreachable server is asked
            // again a day later and not over and over.
            EXPECT_EQ(std::get<Date>(*defaults.object(FeedUpdater::lastCheckKey)), clock.now());
            // The next one comes a day later.
            clock.advance(Seconds{86'399.0});
            // One second short of the day, 86,399 of 86,400, nothing may start; the last second
            // below starts it. The clock is moved first each time, so a timer that fires already
            // sees the new time.
            scheduler.advance(Seconds{86'399.0});
            EXPECT_TRUE(updater->canCheck());
            clock.advance(Seconds{1.0});
            scheduler.advance(Seconds{1.0});
            EXPECT_FALSE(updater->canCheck());
            ASSERT_TRUE(waitUntil([&] { return updater->canCheck(); }));
        }
    }
}

// The first check records build 12 as skipped, an automatic one then passes over it in silence,
// and a check by hand offers it again.
TEST_F(FeedUpdaterTest, AutomaticChecksPassOverASkippedBuildAndOnlyTheyDo)
{
    const ThrowawayCA authority(folder.path(), "trusted");
    const TlsServer server(served, authority);
    const std::string package(1000, 'p');
    publish("feed.json", 12, package, package, key, server);
    alerts.choices = {UpdateAlerts::Choice::skip};
    const auto updater = makeUpdater(server.url("feed.json"), trusting(authority));
    checkByHand(*updater);
    EXPECT_EQ(std::get<std::int64_t>(*defaults.object(FeedUpdater::skippedBuildKey)), 12);

    alerts.shown.clear();
    // A recorded check would put the automatic one off for a day; without it the check comes a
    // minute after the start.
    defaults.remove(FeedUpdater::lastCheckKey);
    scheduler.advance(Seconds{60.0});
    ASSERT_TRUE(waitUntil([&] { return updater->canCheck(); }));
    processEventsFor(std::chrono::milliseconds(50));
    EXPECT_TRUE(alerts.shown.empty()); // skipped, and nothing to say

    checkByHand(*updater); // asked by hand, it is offered again
    EXPECT_EQ(alerts.shown, (std::vector<std::string>{"available 0.2.12 notes install"}));
}

TEST_F(FeedUpdaterTest, WithoutThePackageOnlyTheNewsIsOffered)
{
    const ThrowawayCA authority(folder.path(), "trusted");
    const TlsServer server(served, authority);
    const std::string package(1000, 'p');
    publish("feed.json", 12, package, package, key, server);
    // With the form set to other, the window may offer the release notes but no installation,
    // hence "notes" without "install" in the expected text.
    FeedUpdaterSettings settings{server.url("feed.json"), {}, ourVersion, ourBuild, "amd64",
                                 InstallationForm::other, folder / "cache", program};
    FeedUpdaterServices services;
    services.defaults = &defaults;
    services.alerts = &alerts;
    services.scheduler = &scheduler;
    services.ssl = trusting(authority);
    FeedUpdater updater(std::move(settings), std::move(services));
    // An updater refuses checks until start() has given it the public key.
    EXPECT_FALSE(updater.canCheck()); // not started
    updater.start(key.publicKey());
    alerts.choices = {UpdateAlerts::Choice::install};
    checkByHand(updater);
    EXPECT_EQ(alerts.shown, (std::vector<std::string>{"available 0.2.12 notes"}));
    EXPECT_TRUE(downloaded().empty());
}

} // namespace

#include "FeedUpdaterTests.moc"
