/*
 * Exercises the model as the host of MCP clients: placing, renewing and releasing holds, the
 * endpoint that leads to it, and the status document it returns. The clients are called directly
 * on the model, with time moved by the fake clock, so ends and minutes can be checked exactly. A
 * hold belongs to a session ID, not to the client's name. The status tests build a state from
 * agent sessions, holds, manual choice and battery, and compare the resulting JSON as a whole.
 */
#include "ModelFixture.h"

#include "Core/Listener/MCPEndpoint.h"

#include <algorithm>

using namespace stayvant;
using stayvant::testing::ModelTest;
using stayvant::testing::Notifications;

namespace {

using MCPHostTest = ModelTest;

const MCPClient alice{"AAAAAAAA-0000-4000-8000-000000000001", "Alice"};
const MCPClient bob{"BBBBBBBB-0000-4000-8000-000000000002", "Bob"};

// The hold lists come in no defined order.
nlohmann::json normalised(nlohmann::json document)
{
    for (const char *list : {"mcpHolds", "terminalCommands", "otherHolds"}) {
        auto &rows = document[list];
        // Sorting by the serialised text gives both documents the same order without relying on a
        // key that the three kinds of rows share.
        std::sort(rows.begin(), rows.end(),
                  [](const nlohmann::json &a, const nlohmann::json &b) { return a.dump() < b.dump(); });
    }
    return document;
}

} // namespace

TEST_F(MCPHostTest, AHoldIsPlacedRenewedAndReleased)
{
    make();
    const Date first = clock.now();
    // The minutes become an end time: 30 minutes is 1800 s from now.
    EXPECT_EQ(model->keepAwake(alice, 30, std::string("tests")), first + Seconds{1800});
    EXPECT_TRUE(model->isHoldingAssertion());
    EXPECT_EQ(power->reason, "Kept awake at the request of Alice");

    // A renewal with fewer minutes shortens the hold and keeps when it began; the name follows the client.
    clock.advance(Seconds{60});
    const MCPClient renamed{alice.sessionID, "Alice 2"};
    // Five minutes count from the renewal, not from the first request. The session ID is the same,
    // so the hold is replaced and not added, and the reason from before is dropped because none is
    // given.
    EXPECT_EQ(model->keepAwake(renamed, 5, std::nullopt), clock.now() + Seconds{300});
    EXPECT_EQ(
        model->externalHolds().at(alice.sessionID),
        (ExternalHold{ExternalHold::MCP{}, "Alice 2", std::nullopt, first, clock.now() + Seconds{300}}));
    // The alarm is set 0.05 s after the end of the hold, so the hold has already ended when it
    // fires.
    EXPECT_NEAR(alarm->armedDelay()->count(), 300.05, 1e-6);

    EXPECT_TRUE(model->isHolding(alice));
    EXPECT_FALSE(model->isHolding(bob));
    clock.advance(Seconds{300});
    EXPECT_FALSE(model->isHolding(alice)); // ended, though not yet removed

    const auto revision = model->revision();
    // Bob has no hold, so there is nothing to remove and the revision must not move.
    model->allowSleep(bob);
    EXPECT_EQ(model->revision(), revision);
    model->allowSleep(alice);
    EXPECT_EQ(model->revision(), revision + 1);
    EXPECT_TRUE(model->externalHolds().empty());
    EXPECT_FALSE(model->isHoldingAssertion());
}

TEST_F(MCPHostTest, TheEndpointIsMadeOnceAndReachesTheModel)
{
    make();
    MCPEndpoint &endpoint = model->mcp();
    EXPECT_EQ(&model->mcp(), &endpoint);
    EXPECT_EQ(endpoint.serverVersion(), AppModel::appVersion());

    // Switching MCP off takes effect on the endpoint that already exists, which then answers as if
    // the path were unknown.
    model->setMcpEnabled(false);
    HTTPRequest request;
    request.method = "POST";
    request.path = "/mcp";
    request.body = R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{}})";
    EXPECT_EQ(endpoint.handle(request).status, HTTPStatus::notFound);
}

TEST_F(MCPHostTest, TheStatusDocumentDescribesTheWholeState)
{
    defaults.set("terminalEnabled", true);
    defaults.set("batteryThreshold", std::int64_t(15));
    make();
    const Date start = clock.now();

    // The clock starts at 08:00:00. Claude begins there, Cursor 61 s later and the verification
    // session at 62 s; the holds are placed at 120 s, so Alice's 10 minutes end at 08:12 and Bob's
    // 20 at 08:22.
    apply(Signal{SignalSource::agent(Agent::claude), SignalKind::toolStarted, "c1", std::string("t1")});
    clock.advance(Seconds{61});
    apply(Signal{SignalSource::agent(Agent::cursor), SignalKind::permissionRequested, "u1", std::nullopt});
    clock.advance(Seconds{1});
    apply(Signal{SignalSource::verification(), SignalKind::promptSubmitted, "verification", std::nullopt});
    clock.advance(Seconds{58});
    // An ignored session or hold stays in the document but is shown as not keeping the Mac awake.
    model->setIgnored(true, SessionKey{SignalSource::agent(Agent::cursor), "u1"});

    model->keepAwake(alice, 10, std::string("running the tests"));
    model->keepAwake(bob, 20, std::nullopt);
    model->setIgnored(true, std::string_view(bob.sessionID));
    AppModel::Holds holds = model->externalHolds();
    holds.emplace("terminal:9", ExternalHold{ExternalHold::Terminal{}, "cargo", std::nullopt, start,
                                             clock.now() + Seconds{180}});
    model->setExternalHolds(std::move(holds));
    model->setEditionHold("77", "make", "pid 77", "gearshape", "Watching make", start + Seconds{1});
    model->keepAwake(dateFromSecondsSince1970(1'800'003'600));
    model->setPowerSource(PowerSourceState{true, 42});
    // The half second shows that minutes are cut off, not rounded: 120.5 s gives 2, the edition
    // hold's 119.5 s gives 1 and Cursor's 59.5 s gives 0.
    clock.advance(Seconds{0.5});

    const nlohmann::json expected = R"({
        "keptAwake": true,
        "sleepAllowedByLowBattery": false,
        "agentSessions": [
            {"source": "claude", "runningTools": 1, "awaitingPermission": false, "workingForMinutes": 2, "keepsMacAwake": true},
            {"source": "cursor", "runningTools": 0, "awaitingPermission": true, "workingForMinutes": 0, "keepsMacAwake": false},
            {"source": "test", "runningTools": 0, "awaitingPermission": false, "workingForMinutes": 0, "keepsMacAwake": true}
        ],
        "mcpHolds": [
            {"client": "Alice", "until": "2027-01-15T08:12:00Z", "yours": true, "keepsMacAwake": true, "reason": "running the tests"},
            {"client": "Bob", "until": "2027-01-15T08:22:00Z", "yours": false, "keepsMacAwake": false}
        ],
        "terminalCommands": [
            {"command": "cargo", "runningForMinutes": 2, "keepsMacAwake": true}
        ],
        "otherHolds": [
            {"name": "make", "forMinutes": 1, "keepsMacAwake": true}
        ],
        "manual": {"until": "2027-01-15T09:00:00Z"},
        "battery": {"onBattery": true, "level": 42, "policy": "allow sleep below 15%"}
    })"_json;
    // The document is written for the client that asks, so Alice's hold is marked as hers and
    // Bob's is not.
    EXPECT_EQ(normalised(model->status(alice)), normalised(expected));
}

TEST_F(MCPHostTest, TheQuietStatusDocument)
{
    make();
    EXPECT_EQ(model->status(alice), R"({
        "keptAwake": false, "sleepAllowedByLowBattery": false,
        "agentSessions": [], "mcpHolds": [], "terminalCommands": [], "otherHolds": [],
        "manual": null,
        "battery": {"onBattery": false, "level": null, "policy": "allow sleep below 10%"}
    })"_json);

    model->setBatteryPolicy(BatteryPolicy::ignoreBattery);
    // Without an end time the document gives words in place of a date.
    model->keepAwake(std::nullopt);
    const nlohmann::json document = model->status(bob);
    EXPECT_EQ(document["manual"], R"({"until": "turned off by the user"})"_json);
    EXPECT_EQ(document["battery"]["policy"], "keep awake regardless of charge");
    EXPECT_EQ(document["keptAwake"], true);
}
