/*
 * Runs the generated zsh function in a real zsh, with curl talking to a real server, and checks
 * which terminal requests arrive. Each test starts a TerminalHarness, passes its port into the
 * function text, runs one or more commands and then reads the recorded requests. The harness
 * applies them to its own map of holds, so a finished command should leave that map empty. The
 * server handles requests while the test thread waits for zsh, so the shared records sit behind a
 * mutex.
 */
#include "ServerHarness.h"

#include "Core/Listener/TerminalEndpoint.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <regex>
#include <thread>

using namespace stayvant;
using namespace stayvant::testing;
using namespace std::chrono_literals;

namespace {

// Stands in for the request router: terminal requests change a map of holds, the rest get 404.
class TerminalHarness
{
public:
    TerminalHarness()
        : m_harness([this](const HTTPRequest &request, Responder respond) { handle(request, respond); })
    {
    }

    std::optional<std::uint16_t> start() { return m_harness.startOnFreePort(); }

    // Returns a copy, so a test can poll or iterate while the server goes on recording.
    std::vector<TerminalRequest> received() const
    {
        std::lock_guard lock(m_mutex);
        return m_received;
    }
    TerminalEndpoint::Holds holds() const
    {
        std::lock_guard lock(m_mutex);
        return m_holds;
    }

    // Runs `command` after the function's definition in a zsh without start-up files.
    ProcessResult zsh(std::uint16_t port, const std::string &command, const QStringList &environment = {},
                      std::string_view beat = {}) const
    {
        // zselect counts in hundredths of a second: 6000 is one minute, and a beat of "20" is 0.2
        // s. The 15 is the length of the replaced text. If the function's wording changes, find()
        // returns npos and replace() throws, so the two must change together.
        std::string function = TerminalEndpoint::shellFunction(port);
        if (!beat.empty())
            function.replace(function.find("zselect -t 6000"), 15, "zselect -t " + std::string(beat));
        return run(
            QStringLiteral("zsh"),
            {QStringLiteral("-f"), QStringLiteral("-c"), QString::fromStdString(function + "\n" + command)},
            environment);
    }

private:
    void handle(const HTTPRequest &request, const Responder &respond)
    {
        auto parsed = TerminalEndpoint::parse(request);
        // Both other outcomes, not a terminal path and a refused one, end as 404 here and are not
        // recorded. A malformed request therefore shows up in a test as a missing entry.
        auto terminal = std::get_if<TerminalRequest>(&parsed);
        if (!terminal) {
            respond(HTTPResponse{HTTPStatus::notFound, {}, {}});
            return;
        }
        // Held to the end, so requests are applied one at a time and received() keeps the order in
        // which they changed the holds. A request is recorded even when apply() then refuses it.
        std::lock_guard lock(m_mutex);
        m_received.push_back(*terminal);
        auto applied = TerminalEndpoint::apply(*terminal, m_holds, systemNow());
        if (auto holds = std::get_if<TerminalEndpoint::Holds>(&applied)) {
            m_holds = std::move(*holds);
            respond(HTTPResponse{HTTPStatus::noContent, {}, {}});
        } else {
            respond(HTTPResponse{std::get<HTTPStatus>(applied), {}, {}});
        }
    }

    mutable std::mutex m_mutex;
    std::vector<TerminalRequest> m_received;
    TerminalEndpoint::Holds m_holds;
    // Declared last so that it is destroyed first: the handler uses the mutex and both records
    // above, and they must outlive the server.
    ServerHarness m_harness;
};

const TerminalRequest::Action hold = TerminalRequest::Action::hold;
const TerminalRequest::Action release = TerminalRequest::Action::release;

TEST(ShellFunction, HoldsWhileTheCommandRunsAndPassesItsStatus)
{
    TerminalHarness terminal;
    auto port = terminal.start();
    ASSERT_TRUE(port);

    auto result = terminal.zsh(*port, "stayvant sh -c 'echo out; exit 3'");
    EXPECT_EQ(result.exitCode, 3);
    // An exact match, so nothing from curl or the background loop may leak into the command's
    // output.
    EXPECT_EQ(result.out, "out\n");

    const auto received = terminal.received();
    // The first heartbeat is due only after a minute, so a short command makes just a hold and a
    // release.
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0].action, hold);
    EXPECT_EQ(received[1].action, release);
    EXPECT_TRUE(std::regex_match(received[0].id, std::regex("[0-9]+-[0-9]+"))) << received[0].id;
    EXPECT_EQ(received[1].id, received[0].id);
    EXPECT_EQ(received[0].name, "sh");
    EXPECT_TRUE(terminal.holds().empty());

    auto usage = terminal.zsh(*port, "stayvant");
    EXPECT_EQ(usage.exitCode, 2);
    EXPECT_EQ(usage.err, "usage: stayvant <command> [arguments]\n");
    // The count is still that of the first command: a bare call prints its usage and sends
    // nothing.
    EXPECT_EQ(terminal.received().size(), 2u);
}

TEST(ShellFunction, HeartbeatsKeepTheIdAndStopWithTheCommand)
{
    TerminalHarness terminal;
    auto port = terminal.start();
    ASSERT_TRUE(port);

    // The interval shortened to 0.2 s; the command runs until two heartbeats came, however slowly
    // the machine goes.
    TemporaryFolder folder;
    const std::string enough = (folder / "enough").string();
    // zsh() blocks until the command ends, so a second thread has to count requests and create the
    // file that ends it. Three requests are the first hold plus two heartbeats. The file is
    // written even after giving up, or the command would go on looping.
    std::thread watcher([&] {
        const auto giveUp = std::chrono::steady_clock::now() + 60s;
        while (terminal.received().size() < 3 && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(20ms);
        writeFile(enough, "");
    });
    auto result =
        terminal.zsh(*port, "stayvant sh -c 'while [ ! -e " + enough + " ]; do sleep 0.05; done'", {}, "20");
    // Joined before any assertion that can return early, because destroying a joinable thread
    // terminates the program.
    watcher.join();
    EXPECT_EQ(result.exitCode, 0);
    // The loop stops with the command. A heartbeat whose curl was already running when the loop was
    // killed can still land once, just after the release; nothing comes after that.
    std::this_thread::sleep_for(500ms);
    const auto received = terminal.received();
    const auto released = std::find_if(received.begin(), received.end(),
                                       [](const TerminalRequest &r) { return r.action == release; });
    ASSERT_NE(released, received.end());
    // At least the hold and two heartbeats come before the release; from the release on there may
    // be two entries, itself and one late heartbeat.
    ASSERT_GE(released - received.begin(), 3);
    ASSERT_LE(received.end() - released, 2);
    for (const TerminalRequest &request : received) {
        EXPECT_EQ(request.id, received[0].id);
        if (&request != &*released) {
            EXPECT_EQ(request.action, hold);
        }
    }
}

TEST(ShellFunction, NameFilter)
{
    TerminalHarness terminal;
    auto port = terminal.start();
    ASSERT_TRUE(port);
    // The first column is shell text: the single quotes keep the space and the exclamation mark
    // within one argument. The name is the last path component, filtered and cut to 40 characters.
    // Neither command exists, hence status 127, and the release must still be sent.
    const std::vector<std::pair<std::string, std::string>> table{
        {"'/no/such/dir/my build!.sh'", "mybuild.sh"},
        {std::string(50, 'a'), std::string(40, 'a')},
    };
    for (const auto &[command, name] : table) {
        auto result = terminal.zsh(*port, "stayvant " + command);
        EXPECT_EQ(result.exitCode, 127) << command;
        const auto received = terminal.received();
        ASSERT_FALSE(received.empty());
        EXPECT_EQ(received.back().name, name);
        EXPECT_EQ(received.back().action, release);
    }
}

TEST(ShellFunction, ProxyVariablesDoNotDivertIt)
{
    TerminalHarness terminal;
    auto port = terminal.start();
    ASSERT_TRUE(port);
    // A request sent to one of these proxies would not reach the harness, and the count below
    // would fall short of two.
    const QStringList proxies{QStringLiteral("http_proxy=http://127.0.0.1:9"),
                              QStringLiteral("HTTP_PROXY=http://127.0.0.1:9"),
                              QStringLiteral("all_proxy=http://127.0.0.1:9")};
    auto result = terminal.zsh(*port, "stayvant true", proxies);
    EXPECT_EQ(result.exitCode, 0);
    const auto received = terminal.received();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0].action, hold);
    EXPECT_EQ(received[1].action, release);
}

} // namespace
