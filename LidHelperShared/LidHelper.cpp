/*
 * Converts a refusal to its bus text and back by searching one table, so both directions agree on
 * the names.
 */
#include "LidHelperShared/LidHelper.h"

#include <array>
#include <utility>

namespace stayvant::LidHelper {

namespace {

constexpr std::array<std::pair<Refusal, std::string_view>, 3> names{{
    {Refusal::lowBattery, "lowBattery"},
    {Refusal::hot, "hot"},
    {Refusal::failed, "failed"},
}};

} // namespace

std::string_view refusalName(Refusal refusal)
{
    for (const auto &[value, name] : names) {
        if (value == refusal)
            return name;
    }
    // A value outside the table still yields a name that refusalFromName accepts.
    return "failed";
}

std::optional<Refusal> refusalFromName(std::string_view name)
{
    for (const auto &[value, text] : names) {
        if (text == name)
            return value;
    }
    return std::nullopt;
}

} // namespace stayvant::LidHelper
