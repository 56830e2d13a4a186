#pragma once

#include "LidHelperShared/LidHelper.h"
#include "Platform/LidHelperRegistration.h"

#include <optional>
#include <string>
#include <string_view>

namespace stayvant {

// What the lid-closed mode is doing, as the settings show it.
struct LidClosedStatus
{
    enum class Kind : std::uint8_t {
        suspended,     // paused for `refusal`
        unavailable,   // the helper cannot be used; `text` says why, already localized
        off,           // switched off
        needsApproval, // an administrator must authorize it
        waiting,       // ready; nothing to hold
        active,        // the helper holds the lid switch for us
    };

    Kind kind = Kind::off;
    LidHelper::Refusal refusal = LidHelper::Refusal::failed;
    std::string text;

    static LidClosedStatus suspended(LidHelper::Refusal refusal) { return {Kind::suspended, refusal, {}}; }
    static LidClosedStatus unavailable(std::string text) { return {Kind::unavailable, {}, std::move(text)}; }
    static LidClosedStatus off() { return {Kind::off, {}, {}}; }
    static LidClosedStatus needsApproval() { return {Kind::needsApproval, {}, {}}; }
    static LidClosedStatus waiting() { return {Kind::waiting, {}, {}}; }
    static LidClosedStatus active() { return {Kind::active, {}, {}}; }

    friend bool operator==(const LidClosedStatus &, const LidClosedStatus &) = default;
};

// One evaluation's view of the world. `pause` is read only when it matters (switched on, helper
// usable); otherwise it is none.
struct LidClosedSituation
{
    bool enabled = false;
    LidHelperServiceStatus service = LidHelperServiceStatus::enabled;
    std::optional<LidHelper::Refusal> pause;
    bool holding = false; // the engine keeps the machine awake
};

enum class LidClosedAction : std::uint8_t { none, acquire, release };

struct LidClosedDecision
{
    LidClosedAction action = LidClosedAction::none;
    std::optional<LidClosedStatus> status; // none: left as it is, the helper's answer sets it

    friend bool operator==(const LidClosedDecision &, const LidClosedDecision &) = default;
};

// The texts of the statuses the decision itself words.
struct LidClosedTexts
{
    std::string helperMissing;
    std::string notAllowed;
};

LidClosedDecision decideLidClosed(const LidClosedSituation &situation, const LidClosedTexts &texts);

// What an error the bus or the helper answered with means to the mode.
enum class LidHelperErrorMeaning : std::uint8_t {
    interrupted,   // the call got no answer: the helper went away mid-call, or took too long
    helperMissing, // nothing serves the name, or it could not be started
    accessDenied,  // polkit, or the bus policy, refused us
    unanswered,    // polkit did not answer the helper in time: nothing was done, asking again may work
    disconnected,  // our own connection is gone
    other,
};

LidHelperErrorMeaning meaningOfLidHelperError(std::string_view errorName);

// A refusal as the helper words it; an empty or unknown one counts as failed.
LidHelper::Refusal refusalOf(std::string_view name);

} // namespace stayvant
