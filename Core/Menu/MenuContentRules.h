#pragma once

#include "Core/Engine/Agent.h"
#include "Core/Engine/Date.h"
#include "Core/Engine/ModelValues.h"
#include "Core/Engine/SessionTracker.h"
#include "Core/Menu/AppPlacement.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace stayvant::MenuContentRules {

// What the menu decides from the model, the menu state and the coordinator, as texts and flags in
// the interface language in force. No clock is read: every instant comes in as an argument.

// Manual keep-awake for a preset time: the section's buttons, then the first items of "More".
inline constexpr std::array<int, 3> buttonMinutes{30, 60, 120};
inline constexpr std::array<int, 3> moreMinutes{15, 240, 480};

std::string title(bool holding);

struct SubtitleInput
{
    int watchedCount = 0;
    std::vector<std::string> terminalNames;
    std::vector<std::string> watchedProcessNames;
    ManualMode manual;
    // Whether the menu state lists any session or hold at all, ignored ones included.
    bool anythingListed = false;
};

// Working agents and commands come before the manual timer, which comes before the idle texts.
std::string subtitle(const SubtitleInput &input);

struct ListenerWarning
{
    enum class Action { none, useAnotherPort };

    std::string text;
    Action action = Action::none;
    // The button's title when there is one.
    std::string actionTitle;

    friend bool operator==(const ListenerWarning &, const ListenerWarning &) = default;
};

// None while the listener starts or listens.
std::optional<ListenerWarning> listenerWarning(const ListenerStatus &status, bool shellFunctionManaged);

// With the icon in the task bar only there is no tray icon to miss.
bool showsHiddenIconNotice(bool iconHidden, AppPlacement placement);
// The percentage is the threshold setting, not the current charge.
std::optional<std::string> batteryWarning(bool sleepAllowedByBattery, std::int64_t threshold);
std::optional<std::string> integrationsAttention(std::size_t agentsNeedingAttention);

// One row of the sessions section, without its watch button.
struct RowContent
{
    std::string symbol;
    std::string title;
    std::string detail;
    // Hold details wrap onto as many lines as they need.
    bool detailWraps = false;
    // Where the elapsed time counts from.
    Date since;

    friend bool operator==(const RowContent &, const RowContent &) = default;
};

// Waiting for permission wins over running tools.
RowContent sessionRow(SignalSource source, const SessionState &state);
RowContent holdRow(const ExternalHold &hold);
std::string elapsed(Date since, Date now);

// The watch/ignore button beside a row.
struct TaskToggle
{
    std::string label;
    std::string tooltip;
    double opacity = 1.0;
    // What the button asks the model to make the item: ignored or not.
    bool ignoreOnPress = true;

    friend bool operator==(const TaskToggle &, const TaskToggle &) = default;
};

TaskToggle taskToggle(bool ignored);

// The manual section shows one of three things: a running timer wins over the editor.
enum class ManualSection { running, editor, buttons };

ManualSection manualSection(bool manualActive, bool editing);
// The running row's text; empty for off.
std::string manualRunningText(const ManualMode &manual);

// The custom-duration editor.
namespace Editor {

enum class Mode { duration, until };

inline constexpr int initialHours = 3;
inline constexpr int initialMinutes = 0;
inline constexpr int maximumHours = 72;
inline constexpr int maximumMinutes = 55;
inline constexpr int minuteStep = 5;

// Start is offered while the choice ends after `now`.
bool canStart(Mode mode, int hours, int minutes, Date until, Date now);
// What Start sets, read at the moment it is pressed: none when the chosen date has passed.
std::optional<ManualMode> outcome(Mode mode, int hours, int minutes, Date until, Date now);

} // namespace Editor

// The date input's parts in the interface locale: an hour of the day (0-23) as the locale shows an
// hour alone ("3 PM", "15 Uhr"), a minute with two digits, and a day as a short date in the
// system's time zone ("Wed, Dec 16").
std::string hourOfDay(int hour);
std::string minuteOfHour(int minute);
std::string calendarDay(Date moment);

} // namespace stayvant::MenuContentRules
