/*
 * Pins the exact spelling, order and meaning of the hook events for the three agents and the
 * verification source. HookCatalog::events supplies the list of one source, and HookCatalog::kind
 * turns an event name into a signal kind within one source. Matching is exact throughout, so a
 * change of case, an added space or a reordered list fails here. The four source constants below
 * are shared by the tests.
 */
#include "Core/Engine/HookCatalog.h"

#include <gtest/gtest.h>

#include <vector>

using namespace stayvant;

namespace {

const SignalSource claude = SignalSource::agent(Agent::claude);
const SignalSource cursor = SignalSource::agent(Agent::cursor);
const SignalSource codex = SignalSource::agent(Agent::codex);
// Its path component is "test", not "verification".
const SignalSource test = SignalSource::verification();

TEST(Agent, RawValuesAreExactAndOrdered)
{
    // Asserted, not expected, because the lines below index the first three elements.
    ASSERT_EQ(Agent::allCases.size(), 3u);
    EXPECT_EQ(Agent::allCases[0].rawValue(), "claude");
    EXPECT_EQ(Agent::allCases[1].rawValue(), "cursor");
    EXPECT_EQ(Agent::allCases[2].rawValue(), "codex");
    for (Agent agent : Agent::allCases)
        EXPECT_EQ(Agent::fromRawValue(agent.rawValue()), agent);
    // Near misses in letter case and surrounding spaces, the empty text, and "test", which names a
    // source but not an agent.
    for (const char *text : {"Claude", " claude", "claude ", "test", "", "CODEX"})
        EXPECT_FALSE(Agent::fromRawValue(text)) << text;
}

TEST(SignalSource, PathComponentsAndEquality)
{
    EXPECT_EQ(claude.pathComponent(), "claude");
    EXPECT_EQ(codex.pathComponent(), "codex");
    EXPECT_EQ(test.pathComponent(), "test");
    EXPECT_EQ(test, SignalSource::verification());
    EXPECT_NE(claude, cursor);
    EXPECT_NE(claude, test);
    EXPECT_EQ(SignalSource::knownSlugs(),
              (std::unordered_set<std::string_view>{"claude", "cursor", "codex", "test"}));
    EXPECT_EQ(SignalSource::fromPathComponent("test"), test);
    EXPECT_EQ(SignalSource::fromPathComponent("cursor"), cursor);
    // The name of the factory function is not a slug; "test" is the text that leads back to this
    // source.
    EXPECT_FALSE(SignalSource::fromPathComponent("verification"));
}

TEST(HookCatalog, ListsHaveTheirEventsInOrder)
{
    // Reduces the events of a source to their names in catalog order, so that a whole list is
    // compared at once and a missing, extra or moved event fails.
    auto names = [](SignalSource source) {
        std::vector<std::string_view> result;
        for (const HookEvent &event : HookCatalog::events(source))
            result.push_back(event.name);
        return result;
    };
    using V = std::vector<std::string_view>;
    EXPECT_EQ(names(claude), (V{"UserPromptSubmit", "PreToolUse", "PostToolUse", "PostToolUseFailure",
                                "Notification", "Stop", "StopFailure", "Interrupt", "SessionEnd"}));
    EXPECT_EQ(names(cursor),
              (V{"beforeSubmitPrompt", "preToolUse", "postToolUse", "postToolUseFailure", "stop"}));
    EXPECT_EQ(names(codex), (V{"UserPromptSubmit", "PreToolUse", "PostToolUse", "Stop", "Interrupt"}));
    EXPECT_EQ(names(test), (V{"start", "stop"}));

    // Only Claude Code's tool and notification events carry matchers.
    for (const HookEvent &event : HookCatalog::claude) {
        // Notification is tested first because its matcher is a specific one. The search for
        // "Tool" then catches PreToolUse, PostToolUse and PostToolUseFailure, and the remaining
        // events must have no matcher.
        if (event.name == "Notification")
            EXPECT_EQ(event.matcher, "permission_prompt");
        else if (event.name.find("Tool") != std::string_view::npos)
            EXPECT_EQ(event.matcher, "*");
        else
            EXPECT_FALSE(event.matcher) << event.name;
    }
    for (auto source : {cursor, codex, test}) {
        for (const HookEvent &event : HookCatalog::events(source))
            EXPECT_FALSE(event.matcher) << event.name;
    }
}

// One lookup and its expected answer; an empty kind means that the source does not know the name.
struct KindCase
{
    const char *name;
    SignalSource source;
    std::optional<SignalKind> kind;
};

// Names are looked up per source, so the same text can differ: "stop" ends a turn for cursor and
// verification but is unknown to claude, which spells it "Stop".
TEST(HookCatalog, KindLookupIsExactAndPerSource)
{
    using enum SignalKind;
    const KindCase cases[] = {
        {"Stop", claude, turnEnded},
        {"stop", claude, std::nullopt},
        {"stop", cursor, turnEnded},
        {"PostToolUseFailure", claude, toolFinished},
        {"PostToolUseFailure", codex, std::nullopt},
        {"postToolUseFailure", cursor, toolFinished},
        {"Interrupt", codex, turnEnded},
        {"Interrupt", claude, turnEnded},
        {"Interrupt", cursor, std::nullopt},
        {"SessionEnd", claude, turnEnded},
        {"SessionEnd", codex, std::nullopt},
        {"StopFailure", claude, turnEnded},
        {"StopFailure", codex, std::nullopt},
        {"Notification", claude, permissionRequested},
        {"start", test, promptSubmitted},
        {"start", claude, std::nullopt},
        {"start", cursor, std::nullopt},
        {"start", codex, std::nullopt},
        {"stop", test, turnEnded},
        {"beforeSubmitPrompt", claude, std::nullopt},
        {"beforeSubmitPrompt", cursor, promptSubmitted},
        {"UserPromptSubmit", codex, promptSubmitted},
        {"PreToolUse", claude, toolStarted},
        {"preToolUse", claude, std::nullopt},
        {" Stop", claude, std::nullopt},
        {"", claude, std::nullopt},
        {"", cursor, std::nullopt},
        {"", codex, std::nullopt},
        {"", test, std::nullopt},
    };
    // The message names the source as well, since one event name appears in several rows.
    for (const KindCase &c : cases)
        EXPECT_EQ(HookCatalog::kind(c.name, c.source), c.kind) << c.name << " for " << c.source.pathComponent();
}

} // namespace
