#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

// What both programs agree on: the helper's names on the system bus, its polkit action and the
// reasons it refuses or ends a lease.
namespace stayvant::LidHelper {

inline constexpr std::int64_t version = 1;
inline constexpr auto busName = "com.orsolin.vantorel.lidhelper";
inline constexpr auto objectPath = "/com/orsolin/vantorel/lidhelper";
inline constexpr auto interfaceName = "com.orsolin.vantorel.lidhelper.LidHelper";
// The activation file's name in the system bus's services folder.
inline constexpr auto serviceFileName = "com.orsolin.vantorel.lidhelper.service";
// What a caller must be authorised for before the helper does anything for it.
inline constexpr auto polkitAction = "com.orsolin.vantorel.lidhelper.lease";
// The answer to a caller's calls when polkit gave no verdict on it in time: nothing was done, and
// asking again may succeed. A refusal is org.freedesktop.DBus.Error.AccessDenied.
inline constexpr auto authorizationUnansweredError = "com.orsolin.vantorel.lidhelper.Error.AuthorizationUnanswered";
// On battery, a lease needs at least this charge (percent); exactly this much still runs.
inline constexpr std::int64_t minimumBatteryPercent = 20;

enum class Refusal : std::uint8_t {
    lowBattery, // on battery below minimumBatteryPercent
    hot,        // a thermal trip point reached
    failed,     // the lid switch could not be taken
};

// The text that travels on the bus: the case's own name.
std::string_view refusalName(Refusal refusal);
// Exactly one of the three names (case-sensitive, untrimmed); none for anything else.
std::optional<Refusal> refusalFromName(std::string_view name);

} // namespace stayvant::LidHelper
