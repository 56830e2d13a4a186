/*
 * Turns values handed in by the caller into the menu's texts, symbols and choices, keeping no
 * state between calls. Where several cases compete, the functions test them in turn and return at
 * the first match, so the order of the tests is the priority. Variant values are taken apart with
 * std::visit, and an empty optional means there is nothing to show or set. The editor functions
 * check a choice and turn it into a manual mode; the last functions format hours, minutes and days
 * through ICU, with a given fallback text if ICU fails.
 */
#include "Core/Menu/MenuContentRules.h"

#include "Core/Texts/AppLanguage.h"
#include "Core/Texts/LocalizedText.h"
#include "Core/Texts/ShellStrings.h"

#include <unicode/dtptngen.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <memory>
#include <variant>

namespace stayvant::MenuContentRules {

namespace {

// The separator goes in only once the text holds something, so {"make", "npm"} gives "make, npm",
// one name stays bare and an empty list gives an empty text.
std::string joined(const std::vector<std::string> &names)
{
    std::string text;
    for (const std::string &name : names) {
        if (!text.empty())
            text += ", ";
        text += name;
    }
    return text;
}

// Merges several lambdas into one visitor for std::visit. The using line puts their call operators
// into one overload set; without it the call would be ambiguous.
template<class... Ts>
struct Overloaded : Ts...
{
    using Ts::operator()...;
};

} // namespace

std::string title(bool holding)
{
    return localized(holding ? TextKey("menu.awake.title") : TextKey("menu.sleep.title"));
}

std::string subtitle(const SubtitleInput &input)
{
    // The count alone decides here: with 2 watched sessions and a terminal command, the command's
    // name is not shown.
    if (input.watchedCount > 0)
        return ShellStrings::menuSessionsWorking(input.watchedCount);
    if (!input.terminalNames.empty())
        return ShellStrings::menuTerminalWorking(joined(input.terminalNames));
    if (!input.watchedProcessNames.empty())
        return ShellStrings::menuKeptAwakeFor(joined(input.watchedProcessNames));
    // The end is not compared with any clock, so the text stays until the caller passes another
    // mode.
    if (const std::optional<Date> end = input.manual.untilDate())
        return ShellStrings::menuManualUntil(*end);
    if (input.manual.isIndefinitely())
        return localized("menu.manual.indefinitely");
    // Reached with nothing watched and no manual mode, so anything still listed is there without
    // being counted as working.
    return localized(input.anythingListed ? TextKey("menu.allTasksIgnored") : TextKey("menu.sleep.subtitle"));
}

std::optional<ListenerWarning> listenerWarning(const ListenerStatus &status, bool shellFunctionManaged)
{
    using Action = ListenerWarning::Action;
    // A lambda for an exact type is preferred to the generic one at the end, which catches the
    // remaining states. A state added to the variant would therefore give no warning until it gets
    // its own lambda.
    return std::visit(
        Overloaded{
            [&](const ListenerStatus::PortConflict &conflict) -> std::optional<ListenerWarning> {
                // Both branches offer the same action and differ only in wording;
                // shellFunctionManaged matters only in the second.
                if (conflict.hooks) {
                    return ListenerWarning{ShellStrings::listenerPortConflict(conflict.port), Action::useAnotherPort,
                                           localized("listener.useAnotherPort")};
                }
                return ListenerWarning{ShellStrings::listenerPortConflictTerminal(conflict.port, shellFunctionManaged),
                                       Action::useAnotherPort, localized("listener.useAnotherPort.terminal")};
            },
            [](const ListenerStatus::Failed &failed) -> std::optional<ListenerWarning> {
                return ListenerWarning{ShellStrings::listenerFailed(failed.message), Action::none, {}};
            },
            [](const ListenerStatus::AnotherInstanceRunning &) -> std::optional<ListenerWarning> {
                return ListenerWarning{localized("listener.anotherInstance"), Action::none, {}};
            },
            [](const auto &) -> std::optional<ListenerWarning> { return std::nullopt; },
        },
        status.value);
}

bool showsHiddenIconNotice(bool iconHidden, AppPlacement placement)
{
    return iconHidden && placement != AppPlacement::dock;
}

std::optional<std::string> batteryWarning(bool sleepAllowedByBattery, std::int64_t threshold)
{
    if (!sleepAllowedByBattery)
        return std::nullopt;
    return ShellStrings::menuBatteryLow(threshold);
}

std::optional<std::string> integrationsAttention(std::size_t agentsNeedingAttention)
{
    if (agentsNeedingAttention == 0)
        return std::nullopt;
    return ShellStrings::menuIntegrationsAttention(std::int64_t(agentsNeedingAttention));
}

RowContent sessionRow(SignalSource source, const SessionState &state)
{
    RowContent row;
    row.title = displayName(source);
    row.since = state.startedAt;
    if (state.awaitingPermission) {
        row.symbol = "hand.raised";
        row.detail = localized("menu.session.awaitingPermission");
    } else if (!state.inFlight.empty()) {
        row.symbol = "terminal";
        row.detail = ShellStrings::menuSessionRunningTools(std::int64_t(state.inFlight.size()));
    } else {
        // Also the row of a session between tools: no permission pending and nothing in flight.
        row.symbol = "sparkles";
        row.detail = localized("menu.session.working");
    }
    return row;
}

RowContent holdRow(const ExternalHold &hold)
{
    RowContent row;
    row.title = hold.client;
    row.since = hold.since;
    row.detailWraps = true;
    // There is no generic lambda here, so a new kind of origin does not compile until it is given
    // a row.
    std::visit(Overloaded{
                   [&](const ExternalHold::MCP &) {
                       row.symbol = "powerplug";
                       row.detail = hold.reason ? ShellStrings::menuMcpHoldReason(hold.until, *hold.reason)
                                                : ShellStrings::menuMcpHold(hold.until);
                   },
                   [&](const ExternalHold::Terminal &) {
                       row.symbol = "apple.terminal";
                       // Tested after the client's name was copied, so a named terminal keeps its
                       // name.
                       if (row.title.empty())
                           row.title = localized("menu.terminal.unnamed");
                       row.detail = localized("menu.terminal.hold");
                   },
                   [&](const ExternalHold::Edition &edition) {
                       row.symbol = edition.symbol;
                       row.detail = edition.detail;
                   },
               },
               hold.origin);
    return row;
}

std::string elapsed(Date since, Date now)
{
    return ShellStrings::elapsed(since, now);
}

TaskToggle taskToggle(bool ignored)
{
    // The values fill TaskToggle by position, so its fields must keep their order. An ignored row
    // is dimmed and gets the watch button, whose press asks for ignored = false.
    if (ignored)
        return {"\xF0\x9F\x91\x80", localized("menu.task.watch"), 0.4, false}; // 👀
    return {"\xF0\x9F\x92\xA4", localized("menu.task.ignore"), 1.0, true};     // 💤
}

ManualSection manualSection(bool manualActive, bool editing)
{
    if (manualActive)
        return ManualSection::running;
    return editing ? ManualSection::editor : ManualSection::buttons;
}

// Uses the same texts as the manual steps of subtitle(), so a change of wording belongs in both.
std::string manualRunningText(const ManualMode &manual)
{
    if (const std::optional<Date> end = manual.untilDate())
        return ShellStrings::menuManualUntil(*end);
    if (manual.isIndefinitely())
        return localized("menu.manual.indefinitely");
    return {};
}

namespace Editor {

namespace {

std::int64_t totalMinutes(int hours, int minutes)
{
    // Widened before the multiplication, so the product cannot overflow an int.
    return std::int64_t(hours) * 60 + minutes;
}

} // namespace

bool canStart(Mode mode, int hours, int minutes, Date until, Date now)
{
    // An end equal to now is refused. This mode disregards hours and minutes, as the other
    // disregards both dates.
    if (mode == Mode::until)
        return until > now;
    return totalMinutes(hours, minutes) > 0;
}

// Repeats the tests of canStart() because time may have passed since the button was enabled; the
// two must stay in step.
std::optional<ManualMode> outcome(Mode mode, int hours, int minutes, Date until, Date now)
{
    if (mode == Mode::until) {
        if (until > now)
            return ManualMode::until(until);
        return std::nullopt;
    }
    const std::int64_t total = totalMinutes(hours, minutes);
    if (total <= 0)
        return std::nullopt;
    // 1 hour 30 minutes is a total of 90, so the end is now + 5400 seconds.
    return ManualMode::until(now + Seconds{double(total) * 60.0});
}

} // namespace Editor

namespace {

// A moment in the locale's best pattern for the skeleton (or in the pattern itself), in the zone.
std::string formatted(const char16_t *skeleton, UDate moment, const icu::TimeZone &zone, std::string fallback,
                      bool isPattern = false)
{
    const icu::Locale locale = AppLanguage::locale();
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(locale, status));
    // Checked before the generator is used, since a failed creation leaves nothing to call; this
    // applies to a ready pattern too.
    if (U_FAILURE(status))
        return fallback;
    const icu::UnicodeString pattern =
        isPattern ? icu::UnicodeString(skeleton) : generator->getBestPattern(icu::UnicodeString(skeleton), status);
    icu::SimpleDateFormat format(pattern, locale, status);
    // Covers the pattern lookup as well: ICU calls keep an earlier failure in status and do
    // nothing further.
    if (U_FAILURE(status))
        return fallback;
    // Must precede format(), which would otherwise use ICU's default zone.
    format.setTimeZone(zone);
    icu::UnicodeString text;
    format.format(moment, text);
    std::string result;
    return text.toUTF8String(result);
}

constexpr double millisecondsPerMinute = 60'000.0;

} // namespace

// The hour becomes a moment of 1 January 1970: 15 gives 54,000,000 ms, which is 15:00 in GMT.
// Another zone would shift the hour shown.
std::string hourOfDay(int hour)
{
    // "j" is the locale's own hour: with its day period where it counts in twelves.
    return formatted(u"j", UDate(hour * 60 * millisecondsPerMinute), *icu::TimeZone::getGMT(), std::to_string(hour));
}

// Minute 5 becomes 300,000 ms after midnight GMT and shows as 05 in Latin digits. The pattern is
// used as it stands, so the locale cannot choose another width.
std::string minuteOfHour(int minute)
{
    // Always two digits, in the locale's own digits.
    return formatted(u"mm", UDate(minute * millisecondsPerMinute), *icu::TimeZone::getGMT(), std::to_string(minute),
                     true);
}

std::string calendarDay(Date moment)
{
    // A real moment needs the user's zone, since the same instant can fall on different days; it
    // is detected anew at each call.
    const std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::detectHostTimeZone());
    // ICU counts in milliseconds, hence the factor 1000. If formatting fails the text is empty.
    return formatted(u"MMMEd", UDate(secondsSince1970(moment) * 1000.0), *zone, {});
}

} // namespace stayvant::MenuContentRules
