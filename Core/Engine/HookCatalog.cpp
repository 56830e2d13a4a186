/*
 * Lists the hook events of each signal source and finds the signal kind behind an event name. Four
 * constant tables hold the entries; events picks the table of a source, and kind searches that
 * table from the top. Several names can share one kind, so the lookup runs from name to kind and
 * has no single reverse.
 */
#include "Core/Engine/HookCatalog.h"

#include <array>

namespace stayvant::HookCatalog {

namespace {

using enum SignalKind;

constexpr std::array claudeEvents{
    HookEvent{"UserPromptSubmit", promptSubmitted, std::nullopt},
    HookEvent{"PreToolUse", toolStarted, "*"},
    HookEvent{"PostToolUse", toolFinished, "*"},
    HookEvent{"PostToolUseFailure", toolFinished, "*"},
    HookEvent{"Notification", permissionRequested, "permission_prompt"},
    HookEvent{"Stop", turnEnded, std::nullopt},
    HookEvent{"StopFailure", turnEnded, std::nullopt},
    // An interrupted turn (Esc, SIGINT) sends only these two, never "Stop".
    HookEvent{"Interrupt", turnEnded, std::nullopt},
    HookEvent{"SessionEnd", turnEnded, std::nullopt},
};

constexpr std::array cursorEvents{
    HookEvent{"beforeSubmitPrompt", promptSubmitted, std::nullopt},
    HookEvent{"preToolUse", toolStarted, std::nullopt},
    HookEvent{"postToolUse", toolFinished, std::nullopt},
    HookEvent{"postToolUseFailure", toolFinished, std::nullopt},
    HookEvent{"stop", turnEnded, std::nullopt},
};

constexpr std::array codexEvents{
    HookEvent{"UserPromptSubmit", promptSubmitted, std::nullopt},
    HookEvent{"PreToolUse", toolStarted, std::nullopt},
    HookEvent{"PostToolUse", toolFinished, std::nullopt},
    HookEvent{"Stop", turnEnded, std::nullopt},
    HookEvent{"Interrupt", turnEnded, std::nullopt},
};

constexpr std::array verificationEvents{
    HookEvent{"start", promptSubmitted, std::nullopt},
    HookEvent{"stop", turnEnded, std::nullopt},
};

} // namespace

// These spans view static tables, so copies of them stay valid for the whole run.
const std::span<const HookEvent> claude{claudeEvents};
const std::span<const HookEvent> cursor{cursorEvents};
const std::span<const HookEvent> codex{codexEvents};
const std::span<const HookEvent> verification{verificationEvents};

std::span<const HookEvent> events(SignalSource source)
{
    // This test has to come first: agent() is empty for the verification source, and the switch
    // below dereferences it.
    if (source.isVerification())
        return verificationEvents;
    switch (*source.agent()) {
    case Agent::claude:
        return claudeEvents;
    case Agent::cursor:
        return cursorEvents;
    case Agent::codex:
        return codexEvents;
    }
    return {};
}

std::optional<SignalKind> kind(std::string_view name, SignalSource source)
{
    // Every catalogue name is ASCII without the few letters that have a canonically equivalent
    // non-ASCII spelling (such as the Kelvin sign for "K"), so byte equality is canonical equality.
    for (const HookEvent &event : events(source)) {
        // The comparison is case-sensitive and stays within one source: "stop" gives turnEnded for
        // cursor, but nothing for claude, whose table spells it "Stop".
        if (event.name == name)
            return event.kind;
    }
    // An unknown name is an ordinary result, left to the caller to handle.
    return std::nullopt;
}

} // namespace stayvant::HookCatalog
