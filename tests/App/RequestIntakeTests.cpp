/*
 * Sends real HTTP requests to a listening model and checks both the answer and what reaches the
 * model. Hook events are answered first and applied later on the main thread, so tests wait for
 * the revision or the assertion to change. Requests to MCP and the terminal paths need the model
 * for their answer. The stamps of the last signal and the terminal port are checked in the stored
 * defaults as well, because they are written sparingly.
 */
#include "ListenerFixture.h"

#include "Core/Listener/HookQueue.h"

using namespace stayvant;
using stayvant::testing::curl;
using stayvant::testing::freePorts;
using stayvant::testing::ListenerTest;
using stayvant::testing::waitUntil;

namespace {

const std::string foreignOrigin = "Origin: https://example.com";

// A model listening on a port picked now.
class RequestIntakeTest : public ListenerTest
{
public:
    void SetUp() override
    {
        ListenerTest::SetUp();
        // Chosen before make() copies the plan. With a single port in it, the listener has nowhere
        // else to go and port stays right for the whole test.
        portPlan = freePorts(1);
        port = portPlan[0];
    }

    void startListening()
    {
        // A test that needs the model before it listens, for instance to install hooks, calls
        // make() itself. Making it again here would throw that model away.
        if (!model)
            make();
        model->start();
        ASSERT_TRUE(waitForListener(ListenerStatus::listening(port)));
    }

    // Posts a hook event and waits until the model has applied it.
    int postHook(const std::string &path, const std::string &body = {})
    {
        // Read before posting, because the event may be applied while curl is still running. Read
        // afterwards, the wait could miss the change and time out.
        const qint64 before = model->revision();
        const int status = curl(port, "POST", path, body).status;
        EXPECT_TRUE(waitUntil([&] { return model->revision() > before; }));
        return status;
    }

    SessionKey key(SignalSource source, std::string id) { return SessionKey{source, std::move(id)}; }

    std::uint16_t port = 0;
};

} // namespace

TEST_F(RequestIntakeTest, EachRequestGetsOneAnswerFromTheRightPlace)
{
    defaults.set("terminalEnabled", false);
    startListening();
    struct Case
    {
        const char *name;
        std::string method;
        std::string path;
        std::vector<std::string> headers;
        int status;
    };
    // The foreign origin is refused with 403 ahead of the path's own answer: the terminal path
    // gives 403 with that header and 404 without it, as terminal commands are off. A local origin
    // is let through.
    const Case cases[] = {
        {"foreign origin on a hook path",
         "POST",
         "/vantorel/v1/claude/UserPromptSubmit",
         {foreignOrigin},
         403},
        {"foreign origin on mcp", "POST", "/mcp", {foreignOrigin}, 403},
        {"foreign origin on a terminal path", "POST", "/vantorel/v1/shell/hold", {foreignOrigin}, 403},
        {"mcp answered by its endpoint", "GET", "/mcp", {}, 405},
        {"a trailing slash is no mcp", "POST", "/mcp/", {}, 404},
        {"terminal commands off", "POST", "/vantorel/v1/shell/hold", {}, 404},
        {"hook path with GET", "GET", "/vantorel/v1/claude/Stop", {}, 405},
        {"no route", "GET", "/nothing", {}, 404},
        {"local origin",
         "POST",
         "/vantorel/v1/claude/UserPromptSubmit",
         {"Origin: http://localhost:3000"},
         204},
    };
    for (const Case &c : cases) {
        // The terminal paths get a well-formed body, so their status comes from the origin or the
        // setting and not from a parse error.
        const std::string body =
            c.path.find("shell") != std::string::npos ? R"({"id":"1-1","name":"make"})" : "";
        EXPECT_EQ(curl(port, c.method, c.path, body, c.headers).status, c.status) << c.name;
    }
    // Lets hook events still waiting for the main thread arrive, so that a wrongly accepted one
    // would be counted below.
    QCoreApplication::processEvents();
    // Only the allowed hook event reached the model.
    EXPECT_EQ(model->activeSessions().size(), 1U);
    EXPECT_TRUE(model->externalHolds().empty());

    // A real MCP exchange goes through the endpoint on the main thread.
    const auto answer =
        curl(port, "POST", "/mcp",
             R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18",)"
             R"("capabilities":{},"clientInfo":{"name":"t","version":"1"}}})",
             {"Content-Type: application/json", "Accept: application/json, text/event-stream"});
    EXPECT_EQ(answer.status, 200);
    EXPECT_NE(answer.body.find("protocolVersion"), std::string::npos);
}

TEST_F(RequestIntakeTest, AHookEventIsAnsweredBeforeTheModelSeesIt)
{
    startListening();
    // The main thread serves nothing while curl runs.
    EXPECT_EQ(curl(port, "POST", "/vantorel/v1/claude/UserPromptSubmit", R"({"session_id":"s1"})", {}, false)
                  .status,
              204);
    // The answer is already here, yet the event is still queued for the main thread; the wait
    // below lets it be applied.
    EXPECT_TRUE(model->activeSessions().empty());
    EXPECT_TRUE(waitUntil([&] { return model->isHoldingAssertion(); }));
    EXPECT_TRUE(model->tracker().isActive(key(SignalSource::agent(Agent::claude), "s1"), clock.now()));
    EXPECT_EQ(power->reason.empty(), false);
}

TEST_F(RequestIntakeTest, CursorOnClaudeCodesRouteCountsForCursorAndStampsNobody)
{
    startListening();
    // The cursor_version field in the body decides the agent, although the path names Claude. No
    // session ID is sent, so the session is called default.
    EXPECT_EQ(postHook("/vantorel/v1/claude/UserPromptSubmit", R"({"cursor_version":"1.7"})"), 204);
    EXPECT_TRUE(model->tracker().isActive(key(SignalSource::agent(Agent::cursor), "default"), clock.now()));
    EXPECT_FALSE(model->tracker().isActive(key(SignalSource::agent(Agent::claude), "default"), clock.now()));
    // The route and the sender disagree, so the signal proves neither agent's hooks to be
    // connected.
    EXPECT_EQ(defaults.object(Preferences::lastSignalKey(Agent::claude)), std::nullopt);
    EXPECT_EQ(defaults.object(Preferences::lastSignalKey(Agent::cursor)), std::nullopt);
}

TEST_F(RequestIntakeTest, TheLastSignalIsStampedAboutOnceAMinute)
{
    make();
    installHooks(port);
    startListening();
    const std::string stop = "/vantorel/v1/claude/Stop";
    const Date start = clock.now();
    struct Step
    {
        const char *name;
        std::function<void()> before;
        Date recorded;
    };
    // The steps build on each other. At 10 s the first stamp stays; at 60 s it is replaced. At 65
    // s only 5 s have passed, but enabling again makes the next signal count. A clock set back to
    // the start leaves the stamp in the future, and it is replaced too.
    const Step steps[] = {
        {"first signal", [] {}, start},
        {"10 s later", [&] { clock.advance(Seconds(10)); }, start},
        {"60 s after the recorded one", [&] { clock.set(start + Seconds(60)); }, start + Seconds(60)},
        {"installed again since",
         [&] {
             clock.advance(Seconds(5));
             model->preferences().setEnabled(Agent::claude, true);
         },
         start + Seconds(65)},
        {"clock set back", [&] { clock.set(start); }, start},
    };
    for (const Step &step : steps) {
        step.before();
        EXPECT_EQ(postHook(stop), 204) << step.name;
        EXPECT_EQ(model->preferences().lastSignal(Agent::claude), step.recorded) << step.name;
    }
    // The integrations model was told of the last write.
    EXPECT_EQ(model->integrations().status(Agent::claude), IntegrationStatus::connected(start));

    // Verification signals are tracked but stamp nothing.
    defaults.remove(Preferences::lastSignalKey(Agent::claude));
    // The test signal goes straight to the model and not over HTTP, so its effect can be checked
    // at once.
    model->sendTestSignal();
    EXPECT_TRUE(model->testSessionActive());
    model->sendTestStop();
    EXPECT_FALSE(model->testSessionActive());
    EXPECT_EQ(defaults.object(Preferences::lastSignalKey(Agent::claude)), std::nullopt);
}

TEST_F(RequestIntakeTest, TerminalRequestsHoldAndRecordTheirPortAndTime)
{
    defaults.set("terminalEnabled", true);
    // A stored port that differs from the real one, so the first request has to correct it.
    defaults.set("terminal.port", std::int64_t(1));
    startListening();
    const std::string hold = "/vantorel/v1/shell/hold";
    const std::string body = R"({"id":"42-7","name":"make"})";
    const Date start = clock.now();

    EXPECT_EQ(curl(port, "POST", hold, body).status, 204);
    EXPECT_TRUE(model->externalHolds().contains(HoldKey::terminal("42-7")));
    EXPECT_TRUE(model->isHoldingAssertion());
    EXPECT_EQ(model->terminalPort(), port);
    EXPECT_EQ(defaults.object("terminal.port"), DefaultsValue(std::int64_t(port)));
    EXPECT_EQ(defaults.object("terminal.lastSignal"), DefaultsValue(start));

    // The same port and a time within the minute write nothing.
    defaults.remove("terminal.port");
    clock.advance(Seconds(20));
    EXPECT_EQ(curl(port, "POST", hold, body).status, 204);
    EXPECT_EQ(defaults.object("terminal.port"), std::nullopt);
    EXPECT_EQ(model->terminalLastSignal(), start);
    // 20 s and 40 s add up to a full minute since the recorded time, which is when a new stamp is
    // due.
    clock.advance(Seconds(40));
    EXPECT_EQ(curl(port, "POST", hold, body).status, 204);
    EXPECT_EQ(model->terminalLastSignal(), start + Seconds(60));
    EXPECT_EQ(defaults.object("terminal.lastSignal"), DefaultsValue(start + Seconds(60)));

    EXPECT_EQ(curl(port, "POST", "/vantorel/v1/shell/release", body).status, 204);
    EXPECT_TRUE(model->externalHolds().empty());
    EXPECT_FALSE(model->isHoldingAssertion());

    // Turned off: 404 and the holds stay as they are.
    EXPECT_EQ(curl(port, "POST", hold, body).status, 204);
    model->setTerminalEnabled(false);
    const AppModel::Holds holds = model->externalHolds();
    EXPECT_EQ(curl(port, "POST", "/vantorel/v1/shell/release", body).status, 404);
    EXPECT_EQ(model->externalHolds(), holds);
}

TEST_F(RequestIntakeTest, RequestsForAModelThatIsGoneAreStillAnsweredOnce)
{
    make();
    // Becomes null when the model is destroyed, which is how route() can tell that it is gone.
    const QPointer<AppModel> gone(model.get());
    model.reset();
    const auto hooks = std::make_shared<HookQueue>();
    // Calls route() from a server of its own, because the model's listener ends with the model.
    LocalServer server([&gone, &hooks, this](HTTPRequest request, Responder respond) {
        AppModel::route(gone, hooks, port, std::move(request), respond);
    });
    server.start(port);
    // Asks until the server answers; before it listens, curl reports status 0.
    ASSERT_TRUE(waitUntil([&] { return curl(port, "GET", "/nothing").status == 404; }));

    EXPECT_EQ(curl(port, "POST", "/mcp", "{}").status, 404);
    EXPECT_EQ(curl(port, "POST", "/vantorel/v1/shell/hold", R"({"id":"1-1"})").status, 404);
    // A hook event gets its 204 without the model, whereas the two requests above need it and get
    // 404.
    EXPECT_EQ(curl(port, "POST", "/vantorel/v1/claude/Stop").status, 204);
    // Runs whatever the hook event left for the main thread, which must cope with the missing
    // model.
    QCoreApplication::processEvents();
}
