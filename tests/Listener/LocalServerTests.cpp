#include "ServerHarness.h"

#include "Core/Listener/HTTPRequestParser.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <array>
#include <deque>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace stayvant;
using namespace stayvant::testing;
using namespace std::chrono_literals;
using State = LocalServer::State;

namespace {

QString url(std::uint16_t port, const char *path)
{
    return QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(QLatin1String(path));
}

// curl's status code, printed alone on standard output.
ProcessResult curl(QStringList arguments)
{
    // Put first so that a proxy set in the environment cannot take requests meant for this
    // machine. The -m 10 below ends a hung transfer after ten seconds, so the test fails instead
    // of blocking.
    arguments.prepend(QStringLiteral("--noproxy"));
    arguments.insert(1, QStringLiteral("*"));
    arguments << QStringLiteral("-s") << QStringLiteral("-m") << QStringLiteral("10");
    return run(QStringLiteral("curl"), arguments);
}

// The server thread's CPU time, read from the kernel's record of that thread. The record is opened
// once and read again from its start each time, so reading needs no new descriptor.
class ServerThreadClock
{
public:
    ServerThreadClock()
    {
        // The kernel keeps the first 15 bytes of a thread's name.
        const std::string name = std::string("Stayvant.LocalServer").substr(0, 15) + "\n";
        // The name looked for is "Stayvant.LocalS" with the line end that the kernel adds. The
        // search happens only here, so the server thread must already be running and named.
        for (const auto &task : std::filesystem::directory_iterator("/proc/self/task")) {
            if (readFile(task.path() / "comm") == name)
                m_descriptor = ::open((task.path() / "stat").c_str(), O_RDONLY | O_CLOEXEC);
        }
    }
    ~ServerThreadClock()
    {
        if (m_descriptor >= 0)
            ::close(m_descriptor);
    }

    bool found() const { return m_descriptor >= 0; }

    // Plain parsing: with no descriptor free, a sanitizer's checks of virtual calls (streams) fail.
    std::chrono::milliseconds used() const
    {
        // One byte fewer than the array holds is read, which leaves room for a closing zero.
        std::array<char, 1024> text{};
        const ssize_t size = ::pread(m_descriptor, text.data(), text.size() - 1, 0);
        if (size <= 0)
            return std::chrono::milliseconds::max();
        // After the name in parentheses: state is field 3, user and system time fields 14 and 15.
        const std::string_view stat(text.data(), std::size_t(size));
        // A thread name may itself contain spaces or parentheses, so the last closing one is
        // searched for. Two characters further on, past the space, field 3 begins.
        std::size_t at = stat.rfind(')') + 2;
        long long ticks = 0;
        for (int index = 3; index <= 15 && at < stat.size(); ++index) {
            // When no further space follows, find gives npos, and the minimum cuts the field at
            // the end of the text.
            const std::size_t end = std::min(stat.find(' ', at), stat.size());
            if (index >= 14)
                ticks += std::atoll(std::string(stat.substr(at, end - at)).c_str());
            at = end + 1;
        }
        // Turns clock ticks into milliseconds: at 100 ticks a second, 30 ticks are 300 ms.
        return std::chrono::milliseconds(ticks * 1000 / ::sysconf(_SC_CLK_TCK));
    }

private:
    static std::string readFile(const std::filesystem::path &path)
    {
        std::ifstream in(path);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    int m_descriptor = -1;
};

// A file of `size` bytes in the folder, for curl to send as a body.
QString bodyFile(const QTemporaryDir &dir, std::size_t size)
{
    // The size is also the file name, so files of different sizes can share one folder.
    const QString file = dir.filePath(QString::number(size));
    std::ofstream(file.toStdString()) << std::string(size, 'x');
    return file;
}

TEST(LocalServer, HookPostAnsweredOnTheServerThread)
{
    ServerHarness harness;
    auto port = harness.startOnFreePort();
    ASSERT_TRUE(port);
    EXPECT_EQ(harness.states(), (std::vector<State>{State::starting(*port), State::listening(*port)}));

    auto result = curl({QStringLiteral("-o"), QStringLiteral("/dev/null"), QStringLiteral("-w"),
                        QStringLiteral("%{http_code}"), QStringLiteral("-H"),
                        QStringLiteral("Content-Type: application/json"), QStringLiteral("-d"),
                        QStringLiteral(R"({"session_id":"s1"})"), url(*port, "/vantorel/v1/claude/Stop")});
    EXPECT_EQ(result.out, "204");

    const auto requests = harness.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].path, "/vantorel/v1/claude/Stop");
    EXPECT_EQ(requests[0].body, R"({"session_id":"s1"})");
    EXPECT_EQ(requests[0].headers.at("content-type"), "application/json");
    // A single name, that of the server's own thread, shows that the handler is not called on the
    // test's thread.
    EXPECT_EQ(harness.threadNames(), std::vector<QString>{QStringLiteral("Stayvant.LocalServer")});
}

TEST(LocalServer, AnswersFromAnotherThreadLater)
{
    ServerHarness harness([](const HTTPRequest &request, Responder respond) {
        // The thread outlives the handler call, so it takes copies of the responder and the body;
        // the request itself is only a reference.
        std::thread([respond, body = request.body] {
            std::this_thread::sleep_for(100ms);
            respond(
                HTTPResponse::json(R"({"echo":)" + body + "}", HTTPStatus::ok, {{"Mcp-Session-Id", "abc"}}));
        }).detach();
    });
    auto port = harness.startOnFreePort();
    ASSERT_TRUE(port);
    auto result =
        curl({QStringLiteral("-i"), QStringLiteral("-d"), QStringLiteral("42"), url(*port, "/mcp")});
    // With -i curl prints the head too, so the whole answer is compared. The body {"echo":42} is
    // 11 bytes long.
    EXPECT_EQ(result.out, "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nMcp-Session-Id: abc\r\n"
                          "Content-Length: 11\r\nConnection: close\r\n\r\n{\"echo\":42}");
}

TEST(LocalServer, ContinueIsAnsweredBeforeTheBody)
{
    ServerHarness harness;
    auto port = harness.startOnFreePort();
    ASSERT_TRUE(port);
    QTemporaryDir dir;
    const QString file = bodyFile(dir, 5000);
    // With -v curl logs the heads it receives on its error output, where the interim answer can be
    // found, while standard output holds only the final status.
    auto result = curl({QStringLiteral("-v"), QStringLiteral("-o"), QStringLiteral("/dev/null"),
                        QStringLiteral("-w"), QStringLiteral("%{http_code}"), QStringLiteral("-H"),
                        QStringLiteral("Expect: 100-continue"), QStringLiteral("--data-binary"),
                        QLatin1Char('@') + file, url(*port, "/vantorel/v1/codex/Stop")});
    EXPECT_EQ(result.out, "204");
    EXPECT_NE(result.err.find("HTTP/1.1 100 Continue"), std::string::npos) << result.err;
    ASSERT_EQ(harness.requestCount(), 1u);
    EXPECT_EQ(harness.requests()[0].body.size(), 5000u);
}

TEST(LocalServer, RefusalsAndClosedPeers)
{
    ServerHarness harness;
    auto port = harness.startOnFreePort();
    ASSERT_TRUE(port);

    RawClient refused(*port);
    refused.send("POST /vantorel/v1/claude/Stop HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_EQ(refused.receiveUntilClosed(), responseBytes(HTTPStatus::lengthRequired));

    // Half a head and then the end of sending: closed without an answer (not a 408 later).
    RawClient halfHead(*port);
    halfHead.send("POST / HTTP/1.1\r\n");
    halfHead.finishSending();
    EXPECT_EQ(halfHead.receiveUntilClosed(), "");

    // A complete request is still answered when the peer stops sending after it.
    RawClient whole(*port);
    whole.send("GET /x HTTP/1.1\r\n\r\n");
    whole.finishSending();
    EXPECT_EQ(whole.receiveUntilClosed(), responseBytes(HTTPStatus::noContent));
    // Only the complete GET was handed to the handler. The refused and the unfinished request were
    // settled before it.
    EXPECT_EQ(harness.requestCount(), 1u);
}

TEST(LocalServer, StalledClientGets408TwoSecondsAfterTheAccept)
{
    ServerHarness harness;
    auto port = harness.startOnFreePort();
    ASSERT_TRUE(port);

    const auto connected = std::chrono::steady_clock::now();
    RawClient silent(*port);
    RawClient trickling(*port);
    // Incoming data never moves the limit.
    for (char byte : std::string("POST")) {
        trickling.send(std::string(1, byte));
        // The four waits add up to 1.6 s, so sending ends before the two-second limit and the
        // answer can be read afterwards.
        std::this_thread::sleep_for(400ms);
    }
    EXPECT_EQ(trickling.receiveUntilClosed(), responseBytes(HTTPStatus::requestTimeout));
    const auto trickled = std::chrono::steady_clock::now() - connected;
    // Both clients connected at almost the same moment, so this answer is due at about the same
    // time as the other one.
    EXPECT_EQ(silent.receiveUntilClosed(), responseBytes(HTTPStatus::requestTimeout));
    const auto elapsed = std::chrono::steady_clock::now() - connected;
    EXPECT_GE(elapsed, 2s);
    // Renewed by the last byte at 1.6 s, it would come at 3.6 s at the earliest.
    EXPECT_LT(trickled, 3500ms);
    EXPECT_EQ(harness.requestCount(), 0u);
}

TEST(LocalServer, ThirtyThirdConnectionClosedWithoutBytes)
{
    // Declared before the harness, and therefore destroyed after it, because the handler uses both
    // by reference on the server thread.
    std::mutex mutex;
    std::deque<Responder> held;
    ServerHarness harness([&](const HTTPRequest &, Responder respond) {
        std::lock_guard lock(mutex);
        held.push_back(std::move(respond));
    });
    auto port = harness.startOnFreePort();
    ASSERT_TRUE(port);

    std::vector<std::unique_ptr<RawClient>> clients;
    for (std::size_t i = 0; i < LocalServer::maxConnections; ++i) {
        clients.push_back(std::make_unique<RawClient>(*port));
        clients.back()->send("GET /" + std::to_string(i) + " HTTP/1.1\r\n\r\n");
    }
    // Each unanswered request keeps its connection open. Waiting until all have arrived makes sure
    // that the limit is reached before the extra client connects.
    ASSERT_TRUE(waitUntil([&] { return harness.requestCount() == LocalServer::maxConnections; }));

    RawClient extra(*port);
    // The kernel completes the connection by itself, so connecting succeeds even beyond the limit;
    // the server can only close it afterwards.
    ASSERT_TRUE(extra.connected());
    EXPECT_EQ(extra.receiveUntilClosed(1s), "");

    // Answering one, from this thread, makes room again.
    {
        std::lock_guard lock(mutex);
        held.front()(HTTPResponse{HTTPStatus::noContent, {}, {}});
    }
    EXPECT_EQ(clients.front()->receiveUntilClosed(), responseBytes(HTTPStatus::noContent));
    RawClient next(*port);
    next.send("GET /next HTTP/1.1\r\n\r\n");
    EXPECT_TRUE(waitUntil([&] { return harness.requestCount() == LocalServer::maxConnections + 1; }));
    // Held past the read limit, the others get no 408: their request was complete.
    std::this_thread::sleep_for(2200ms);
    {
        std::lock_guard lock(mutex);
        // Starts at 1 because the first responder was already used above. The last one held
        // belongs to the client that came in once there was room.
        for (std::size_t i = 1; i < held.size(); ++i)
            held[i](HTTPResponse{HTTPStatus::accepted, {}, {}});
    }
    EXPECT_EQ(clients.back()->receiveUntilClosed(), responseBytes(HTTPStatus::accepted));
    EXPECT_EQ(next.receiveUntilClosed(), responseBytes(HTTPStatus::accepted));
}

TEST(LocalServer, AnswersAfterStopOrDestructionAreDropped)
{
    // The responders have to outlive the harness, which is destroyed below while one of them is
    // still to be called.
    std::mutex mutex;
    std::vector<Responder> held;
    auto holdIt = [&](const HTTPRequest &, Responder respond) {
        std::lock_guard lock(mutex);
        held.push_back(std::move(respond));
    };
    auto harness = std::make_unique<ServerHarness>(holdIt);
    auto port = harness->startOnFreePort();
    ASSERT_TRUE(port);
    RawClient client(*port);
    client.send("GET / HTTP/1.1\r\n\r\n");
    ASSERT_TRUE(waitUntil([&] { return harness->requestCount() == 1; }));

    harness->server().stop();
    ASSERT_TRUE(harness->waitForState(State::stopped()));
    // Stopping closes the open connection without sending anything, although its request was
    // complete.
    EXPECT_EQ(client.receiveUntilClosed(), "");
    held.front()(HTTPResponse{HTTPStatus::noContent, {}, {}});

    // From here on the server object is gone. The responder must notice that by itself, and the
    // test passes if the call simply returns.
    harness.reset();
    held.front()(HTTPResponse{HTTPStatus::noContent, {}, {}});
}

TEST(LocalServer, PortStatesAndRestarts)
{
    ServerHarness first;
    auto port = first.startOnFreePort();
    ASSERT_TRUE(port);
    // Served connections can linger in the kernel for a while after closing, and the restart on
    // this port further down has to work in spite of them.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(curl({QStringLiteral("-o"), QStringLiteral("/dev/null"), QStringLiteral("-w"),
                        QStringLiteral("%{http_code}"), url(*port, "/")})
                      .out,
                  "204");

    // Another live listener on the port is refused.
    ServerHarness second;
    second.server().start(*port);
    ASSERT_TRUE(second.waitForState(State::portInUse(*port)));
    EXPECT_EQ(second.states(), (std::vector<State>{State::starting(*port), State::portInUse(*port)}));

    // Restarting on the same port right after serving works, without a stopped report between.
    first.server().start(*port);
    // The four states are starting and listening, twice. A stopped report in between would push
    // the second listening to fifth place, and the next check would see starting instead.
    ASSERT_TRUE(waitUntil([&] { return first.states().size() == 4; }));
    EXPECT_EQ(first.states()[3], State::listening(*port));

    first.server().stop();
    ASSERT_TRUE(first.waitForState(State::stopped()));
    // The server that was refused before can be started again, once the first has reported that it
    // stopped and so gave up the port.
    second.server().start(*port);
    ASSERT_TRUE(second.waitForState(State::listening(*port)));
    EXPECT_EQ(curl({QStringLiteral("-o"), QStringLiteral("/dev/null"), QStringLiteral("-w"),
                    QStringLiteral("%{http_code}"), url(*port, "/")})
                  .out,
              "204");

    // For the system, port 0 means any free port. The server reports it as a failure instead, even
    // though it was listening a moment ago.
    second.server().start(0);
    ASSERT_TRUE(second.waitForState(State::failed("invalid port 0")));
}

// With no descriptor left, pending connections cannot be taken: the server waits without spinning
// and takes them once descriptors are free again.
TEST(LocalServer, KeepsAcceptingAfterRunningOutOfDescriptors)
{
    ServerHarness harness;
    auto port = harness.startOnFreePort();
    ASSERT_TRUE(port);
    ServerThreadClock serverThread;
    ASSERT_TRUE(serverThread.found()) << "the server thread is not in /proc/self/task";

    // Ten client sockets made while descriptors are free; they connect once none is left.
    std::vector<int> clients;
    // Sockets are made now because socket() needs a free descriptor while connect() does not.
    for (int i = 0; i < 10; ++i)
        clients.push_back(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    int highest = 0;
    for (const auto &entry : std::filesystem::directory_iterator("/proc/self/fd"))
        highest = std::max(highest, std::stoi(entry.path().filename().string()));

    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    std::vector<int> fillers;
    rlimit lowered = saved;
    // The limit is one above the highest number allowed: with 40 as the highest in use it becomes
    // 41. New descriptors take the lowest free number, so the fillers below plug the gaps that
    // remain.
    lowered.rlim_cur = rlim_t(highest) + 1;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
    for (int filler; (filler = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
        fillers.push_back(filler);
    // Kept at once, before another call can change errno, and checked only after the limit is
    // restored.
    const int exhausted = errno;

    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(*port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int connected = 0;
    // The kernel completes these connections and queues them for the listening socket, so all ten
    // succeed although the server cannot accept one.
    for (int client : clients)
        connected += ::connect(client, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    const auto before = serverThread.used();
    // A server retrying without pause would use close to 1500 ms of processor time during this
    // wait. The bound of 300 ms leaves room for occasional retries.
    std::this_thread::sleep_for(1500ms);
    const auto spent = serverThread.used() - before;
    // Files and limit are given back before any expectation is checked. Do not add an assertion
    // that returns early above this point, or later tests in the same process would keep the
    // lowered limit.
    for (int filler : fillers)
        ::close(filler);
    ::setrlimit(RLIMIT_NOFILE, &saved);

    EXPECT_EQ(exhausted, EMFILE);
    EXPECT_EQ(connected, 10);
    EXPECT_LT(spent, 300ms) << "the server thread spun while no descriptor was free";
    // Connects behind the ten waiting clients, so an answer shows that the server has gone back to
    // accepting.
    RawClient fresh(*port);
    fresh.send("GET /after HTTP/1.1\r\n\r\n");
    EXPECT_EQ(fresh.receiveUntilClosed(), responseBytes(HTTPStatus::noContent));
    for (int client : clients)
        ::close(client);
}

// Refused while the client is still sending its body, the answer arrives, not a reset.
TEST(LocalServer, RefusedUploadsReadTheirStatus)
{
    ServerHarness harness;
    auto port = harness.startOnFreePort();
    ASSERT_TRUE(port);
    QTemporaryDir dir;
    const QString overLimit = bodyFile(dir, 2'000'000);
    const QString huge = bodyFile(dir, 20'000'000);

    // The first case is refused for its announced length, 2000000 against a limit of 1048576. The
    // second announces 10 bytes and is refused once more than that arrive.
    const struct
    {
        QString body;
        QStringList headers;
        const char *status;
    } cases[] = {
        {overLimit, {}, "413"},
        // Far more than it announces.
        {huge, {QStringLiteral("-H"), QStringLiteral("Content-Length: 10")}, "400"},
    };
    // Whether the refusal overtakes the upload depends on timing, so both cases are repeated to
    // give a lost answer a chance to show.
    for (int round = 0; round < 25; ++round) {
        for (const auto &c : cases) {
            // "Expect:" without a value removes the header that curl may add for large bodies.
            // Otherwise curl could wait for permission, and the refusal would come before the
            // upload began.
            auto result =
                curl(QStringList{QStringLiteral("-o"), QStringLiteral("/dev/null"), QStringLiteral("-w"),
                                 QStringLiteral("%{http_code}"), QStringLiteral("-H"),
                                 QStringLiteral("Expect:"), QStringLiteral("--data-binary"),
                                 QLatin1Char('@') + c.body, url(*port, "/vantorel/v1/claude/Stop")}
                     + c.headers);
            EXPECT_EQ(result.out, c.status) << "round " << round << ": " << result.err;
        }
    }
    // None of the 50 uploads may reach the handler.
    EXPECT_EQ(harness.requestCount(), 0u);
}

} // namespace
