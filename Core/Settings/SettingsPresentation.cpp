/*
 * Turns engine values into what the settings tabs show, from picker rows to the version line. Each
 * function builds its result afresh from its arguments, fixed tables and the localized texts and
 * keeps nothing between calls, so rows fetched before a change of language keep their old labels.
 * A picker's rows come from one of the choice functions; selection then finds the row of a given
 * value by comparing it with the values in those rows.
 */
#include "Core/Settings/SettingsPresentation.h"

#include "Core/Engine/PowerSource.h"
#include "Core/Engine/Preferences.h"
#include "Core/Integrations/HookCommand.h"
#include "Core/Menu/AppPlacement.h"
#include "Core/Texts/LocalizedText.h"
#include "Core/Texts/ShellStrings.h"

#include <algorithm>

namespace stayvant::SettingsPresentation {

namespace {

// The deduced count lets tables of different lengths share this function; label turns each number
// into its text, and the rows keep the table's order.
template<std::size_t count>
std::vector<Choice> numbers(const std::array<int, count> &values, std::string (*label)(std::int64_t))
{
    std::vector<Choice> choices;
    for (const int value : values)
        choices.push_back({value, label(value)});
    return choices;
}

std::string placementLabel(AppPlacement placement)
{
    // There is no default case, so a compiler that checks enumerations can point out a placement
    // without a label.
    switch (placement) {
    case AppPlacement::menuBarOrDock:
        return localized("settings.placement.auto");
    case AppPlacement::menuBarAndDock:
        return localized("settings.placement.both");
    case AppPlacement::menuBar:
        return localized("settings.placement.menuBar");
    case AppPlacement::dock:
        return localized("settings.placement.dock");
    }
    return {};
}

} // namespace

std::vector<Choice> placementChoices()
{
    std::vector<Choice> choices;
    for (const AppPlacement placement : AppPlacements::allCases)
        choices.push_back({std::string(AppPlacements::rawValue(placement)), placementLabel(placement)});
    return choices;
}

std::vector<Choice> batteryPolicyChoices()
{
    return {{std::string(BatteryPolicy(BatteryPolicy::sleepWhenLow).rawValue()), localized("settings.battery.sleep")},
            {std::string(BatteryPolicy(BatteryPolicy::ignoreBattery).rawValue()), localized("settings.battery.ignore")}};
}

std::vector<Choice> thresholdChoices()
{
    return numbers(BatteryPolicy::thresholdChoices, &ShellStrings::percent);
}

std::vector<Choice> idleTimeoutChoices()
{
    return numbers(Preferences::idleTimeoutChoices, &ShellStrings::minutesWide);
}

std::vector<Choice> toolCeilingChoices()
{
    return numbers(Preferences::toolCeilingChoices, &ShellStrings::minutesWide);
}

std::vector<Choice> permissionChoices()
{
    return {{false, localized("settings.permission.release")}, {true, localized("settings.permission.hold")}};
}

std::optional<std::size_t> selection(const std::vector<Choice> &choices, const ChoiceValue &value)
{
    // Variants are equal only when they hold the same type and an equal value, so the int 1 does
    // not find the row of the flag true. If two rows matched, the first would win.
    const auto found = std::ranges::find(choices, value, &Choice::value);
    if (found == choices.end())
        return std::nullopt;
    return std::size_t(found - choices.begin());
}

std::string listenerText(const ListenerStatus &status, bool shellFunctionManaged)
{
    if (const auto *listening = std::get_if<ListenerStatus::Listening>(&status.value))
        return "127.0.0.1:" + std::to_string(listening->port);
    if (const auto *conflict = std::get_if<ListenerStatus::PortConflict>(&status.value)) {
        // The shell function flag matters only to the terminal text; a conflict that concerns the
        // hooks ignores it.
        return conflict->hooks ? ShellStrings::listenerPortConflict(conflict->port)
                               : ShellStrings::listenerPortConflictTerminal(conflict->port, shellFunctionManaged);
    }
    if (const auto *failed = std::get_if<ListenerStatus::Failed>(&status.value))
        return ShellStrings::listenerFailed(failed->message);
    if (std::holds_alternative<ListenerStatus::AnotherInstanceRunning>(status.value))
        return localized("listener.anotherInstance");
    // Reached when the status holds none of the alternatives tested above.
    return localized("verification.starting");
}

std::optional<TerminalCommands> terminalCommands(const ListenerStatus &status)
{
    const std::optional<std::uint16_t> port = status.listeningPort();
    if (!port)
        return std::nullopt;
    // The flag is the only difference between the two: true gives the start command, false the
    // stop command.
    return TerminalCommands{HookCommand::verificationCommand(*port, true), HookCommand::verificationCommand(*port, false)};
}

std::string versionLine(std::optional<std::string_view> version, std::optional<std::string_view> build)
{
    return ShellStrings::aboutVersion(version.value_or("?"), build.value_or("?"));
}

} // namespace stayvant::SettingsPresentation
