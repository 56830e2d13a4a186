#include "DirectFeatures/LidClosedRules.h"

namespace stayvant {

LidClosedDecision decideLidClosed(const LidClosedSituation &situation, const LidClosedTexts &texts)
{
    if (!situation.enabled)
        return {LidClosedAction::none, LidClosedStatus::off()};
    switch (situation.service) {
    case LidHelperServiceStatus::enabled:
        if (situation.pause)
            return {LidClosedAction::release, LidClosedStatus::suspended(*situation.pause)};
        if (situation.holding)
            return {LidClosedAction::acquire, std::nullopt};
        return {LidClosedAction::release, LidClosedStatus::waiting()};
    case LidHelperServiceStatus::requiresApproval:
        return {LidClosedAction::none, LidClosedStatus::needsApproval()};
    case LidHelperServiceStatus::notFound:
        return {LidClosedAction::none, LidClosedStatus::unavailable(texts.helperMissing)};
    case LidHelperServiceStatus::notAllowed:
        return {LidClosedAction::none, LidClosedStatus::unavailable(texts.notAllowed)};
    }
    return {LidClosedAction::none, LidClosedStatus::unavailable(texts.helperMissing)};
}

LidHelperErrorMeaning meaningOfLidHelperError(std::string_view name)
{
    constexpr std::string_view dbus = "org.freedesktop.DBus.Error.";
    if (name == LidHelper::authorizationUnansweredError)
        return LidHelperErrorMeaning::unanswered;
    if (name.starts_with("org.freedesktop.systemd1."))
        return LidHelperErrorMeaning::helperMissing;
    if (!name.starts_with(dbus))
        return LidHelperErrorMeaning::other;
    const std::string_view error = name.substr(dbus.size());
    if (error == "NoReply")
        return LidHelperErrorMeaning::interrupted;
    if (error == "ServiceUnknown" || error == "NameHasNoOwner" || error.starts_with("Spawn."))
        return LidHelperErrorMeaning::helperMissing;
    if (error == "AccessDenied")
        return LidHelperErrorMeaning::accessDenied;
    if (error == "Disconnected")
        return LidHelperErrorMeaning::disconnected;
    return LidHelperErrorMeaning::other;
}

LidHelper::Refusal refusalOf(std::string_view name)
{
    return LidHelper::refusalFromName(name).value_or(LidHelper::Refusal::failed);
}

} // namespace stayvant
