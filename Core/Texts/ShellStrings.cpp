/*
 * Gives the shell's screens their finished sentences: each method pairs a catalogue key with its
 * arguments in the order the text expects and passes them to localized. Values that need a locale,
 * such as times and minutes, go through the formatters at the end, which ask AppLanguage for the
 * locale and the system for its zone on every call. Nothing built here is cached, so a changed
 * language or zone shows in the next text. How a number is passed matters: as an integer it can
 * choose the plural form, as text it cannot.
 */
#include "Core/Texts/ShellStrings.h"

#include "Core/Integrations/AgentIntegration.h"
#include "Core/Integrations/ConfigFile.h"
#include "Core/Integrations/IntegrationStatus.h"
#include "Core/Texts/AppLanguage.h"
#include "Core/Texts/LocalizedText.h"

#include <memory>

namespace stayvant {

namespace {

// std::to_string groups no digits, so 49152 stays "49152". The 16-bit ports and 32-bit assertion
// ids widen to this parameter without loss.
std::string digits(std::uint64_t value)
{
    return std::to_string(value);
}

// The system's zone, read again each time so that a change of it shows in the next text.
std::unique_ptr<icu::TimeZone> systemZone()
{
    // detectHostTimeZone asks the system, whereas ICU's createDefault would return the zone it has
    // cached. The caller owns the new object, hence the unique_ptr.
    return std::unique_ptr<icu::TimeZone>(icu::TimeZone::detectHostTimeZone());
}

} // namespace

std::string displayName(Agent agent)
{
    // There is no default case, so a compiler can warn when an agent is added without a name here.
    // A value outside the cases gives an empty name.
    switch (agent) {
    case Agent::claude:
        return localized("agent.claude");
    case Agent::cursor:
        return localized("agent.cursor");
    case Agent::codex:
        return localized("agent.codex");
    }
    return {};
}

std::string displayName(SignalSource source)
{
    // A source without an agent is named as the verification source.
    if (const std::optional<Agent> agent = source.agent())
        return displayName(*agent);
    return localized("verification.source");
}

std::string ShellStrings::settings()
{
    return localized("menu.settings");
}

std::string ShellStrings::settingsLanguageAutomatic(std::string_view endonym)
{
    return localized("settings.language.automatic", {endonym});
}

std::string ShellStrings::assertionExternal(std::string_view names)
{
    return localized("assertion.external", {names});
}

std::string ShellStrings::assertionTerminal(std::string_view names)
{
    return runningInTerminal(names, "assertion.terminal");
}

// The caller chooses the key, so the two texts can be translated differently although they are
// filled in the same way.
std::string ShellStrings::runningInTerminal(std::string_view names, TextKey key)
{
    return localized(key, {names});
}

// The line goes in as an integer, so it is also the count if a translation has plural forms.
std::string ShellStrings::integrationsInvalidFileLine(std::int64_t line, std::string_view reason)
{
    return localized("integrations.invalidFile.line", {line, reason});
}

std::string ShellStrings::integrationsInvalidFile(std::string_view reason)
{
    return localized("integrations.invalidFile", {reason});
}

std::string ShellStrings::integrationsUnexpectedStructure(std::string_view description)
{
    // Shape descriptions are the formats' technical English, except those the catalogue words.
    static constexpr TextKey worded = "integrations.hooksWithoutGroup";
    // The match is on the exact English wording. A matching description is translated first and
    // then set into the sentence as its argument; any other goes in unchanged, so if the caller's
    // wording and the catalogue's drift apart, this part stays English.
    if (description == worded.entry().english)
        return localized("integrations.unexpectedStructure", {localized(worded)});
    return localized("integrations.unexpectedStructure", {description});
}

std::string ShellStrings::integrationsInstallFailed(Agent agent, std::string_view reason)
{
    return localized("integrations.installFailed", {displayName(agent), reason});
}

std::string ShellStrings::integrationsRemoveFailed(Agent agent, std::string_view reason)
{
    return localized("integrations.removeFailed", {displayName(agent), reason});
}

// The folder is the text's first argument and the agent's name the second, the reverse of the
// parameters. Translations rely on this order.
std::string ShellStrings::accessPanelMessage(Agent agent, std::string_view folder)
{
    return localized("access.panel.message", {folder, displayName(agent)});
}

// The selected folder goes in first, although the expected one is the first parameter. Both are
// plain strings, so the compiler would not notice a swap.
std::string ShellStrings::accessWrongFolder(std::string_view expected, std::string_view selected)
{
    return localized("access.wrongFolder", {selected, expected});
}

// Tries the alternatives that carry data first and leaves the plain states to the switch. The
// reference time is a parameter, so a caller can build several rows against the same moment.
std::string ShellStrings::integrationStatus(const IntegrationStatus &status, Agent agent, Date now)
{
    using Plain = IntegrationStatus::Plain;
    if (auto connected = std::get_if<IntegrationStatus::Connected>(&status.value)) {
        // An agent that is connected but has sent nothing yet has no time to show and gets the
        // shorter sentence.
        if (!connected->lastSignal)
            return localized("integrations.status.connected");
        return localized("integrations.status.connectedLast", {relativeTime(*connected->lastSignal, now)});
    }
    if (auto awaiting = std::get_if<IntegrationStatus::AwaitingActivation>(&status.value)) {
        // Approval is something the user does in the agent, so it has its own sentence; every
        // other activation is shown as waiting.
        if (awaiting->activation == IntegrationStatus::Activation::approveInAgent)
            return localized("integrations.status.approve", {displayName(agent)});
        return localized("integrations.status.waiting", {displayName(agent)});
    }
    if (auto unreadable = std::get_if<IntegrationStatus::Unreadable>(&status.value))
        return unreadable->message;
    // Only the plain states are left by now. std::get throws std::bad_variant_access for any other
    // alternative, so a new one needs its own branch above.
    switch (std::get<Plain>(status.value)) {
    case Plain::notFound:
        // This sentence takes the agent's folder in display form, not its name.
        return localized("integrations.status.notFound", {AgentFolders::forProcess().display(agent)});
    case Plain::off:
        return localized("integrations.status.off");
    case Plain::needsAccess:
        return localized("integrations.status.needsAccess");
    case Plain::removedExternally:
        return localized("integrations.status.removed");
    case Plain::needsRepair:
        return localized("integrations.status.repair");
    case Plain::disabledInAgent:
        return localized("integrations.status.disabledInAgent", {displayName(agent)});
    }
    return {};
}

// The count goes in as an integer so that localizedText can choose the plural form: in English 1
// takes "one" and 2 takes "other".
std::string ShellStrings::menuSessionsWorking(std::int64_t count)
{
    return localized("menu.sessionsWorking", {count});
}

std::string ShellStrings::menuManualUntil(Date end)
{
    return localized("menu.manual.until", {clockTime(end)});
}

std::string ShellStrings::menuKeptAwakeFor(std::string_view names)
{
    return localized("menu.keptAwakeFor", {names});
}

std::string ShellStrings::menuTerminalWorking(std::string_view names)
{
    return runningInTerminal(names, "menu.terminalWorking");
}

// The hours go in already formatted, as text, so they cannot choose a plural form: an entry with
// forms would use "other" for 1 as well as for 5.
std::string ShellStrings::menuCustomHours(std::int64_t hours)
{
    return localized("menu.custom.hours", {integer(hours)});
}

std::string ShellStrings::menuCustomMinutes(std::int64_t minutes)
{
    return localized("menu.custom.minutes", {integer(minutes)});
}

std::string ShellStrings::menuMcpHold(Date until)
{
    return localized("menu.mcp.hold", {clockTime(until)});
}

// The time comes first and the note second; the note goes in as the caller gave it.
std::string ShellStrings::menuMcpHoldReason(Date until, std::string_view note)
{
    return localized("menu.mcp.holdReason", {clockTime(until), note});
}

std::string ShellStrings::menuBatteryLow(std::int64_t threshold)
{
    return localized("menu.batteryLow", {threshold});
}

// Passed as an integer, like the other counts, to keep the plural choice.
std::string ShellStrings::menuIntegrationsAttention(std::int64_t count)
{
    return localized("menu.integrations.attention", {count});
}

std::string ShellStrings::menuSessionRunningTools(std::int64_t count)
{
    return localized("menu.session.runningTools", {count});
}

std::string ShellStrings::listenerPortConflict(std::uint16_t port)
{
    return localized("listener.portConflict", {digits(port)});
}

// The port goes in as digits, then the button's title, which the caller must pass already in the
// interface language.
std::string ShellStrings::listenerPortConflictResolve(std::uint16_t port, std::string_view moveButton)
{
    return localized("listener.portConflict.resolve", {digits(port), moveButton});
}

std::string ShellStrings::listenerPortConflictTerminal(std::uint16_t port, bool managed)
{
    if (managed)
        return localized("listener.portConflict.terminalManaged", {digits(port)});
    return localized("listener.portConflict.terminal", {digits(port)});
}

std::string ShellStrings::listenerFailed(std::string_view description)
{
    return localized("listener.failed", {description});
}

// The age is worded first by relativeTime and then set into the sentence as text.
std::string ShellStrings::terminalLastSignal(Date moment, Date now)
{
    return localized("terminal.lastSignal", {relativeTime(moment, now)});
}

std::string ShellStrings::terminalPortMoved(std::uint16_t port)
{
    return localized("terminal.portMoved", {digits(port)});
}

std::string ShellStrings::integrationsListening(std::uint16_t port)
{
    return localized("integrations.listening", {digits(port)});
}

std::string ShellStrings::consentTitle(Agent agent)
{
    return localized("consent.title", {displayName(agent)});
}

std::string ShellStrings::consentIntro(Agent agent)
{
    // The name fills two arguments of the text, so it is looked up once.
    const std::string name = displayName(agent);
    return localized("consent.intro", {name, name});
}

std::string ShellStrings::consentSafety(std::string_view backupPath)
{
    return localized("consent.safety", {backupPath});
}

std::string ShellStrings::consentSystemGrant(std::string_view folder, std::string_view fileName)
{
    return localized("consent.systemGrant", {folder, fileName});
}

std::string ShellStrings::aboutVersion(std::string_view version, std::string_view build)
{
    return localized("about.version", {version, build});
}

std::string ShellStrings::verificationAssertionHeld(std::uint32_t assertionID)
{
    return localized("verification.assertion.held", {digits(assertionID)});
}

// The string is static, so the returned reference stays valid after the call.
const std::string &ShellStrings::developerPage()
{
    static const std::string page = "https://stayvant.app";
    return page;
}

std::string ShellStrings::minutesAbbreviated(std::int64_t minutes)
{
    return formatMinutes(minutes, TextFormatters::UnitWidth::abbreviated);
}

std::string ShellStrings::minutesWide(std::int64_t minutes)
{
    return formatMinutes(minutes, TextFormatters::UnitWidth::wide);
}

// Both widths come through here, so they share the same locale.
std::string ShellStrings::formatMinutes(std::int64_t minutes, TextFormatters::UnitWidth width)
{
    return TextFormatters::minutes(minutes, width, AppLanguage::locale());
}

// Needs no time zone, as only the span between the two moments matters.
std::string ShellStrings::elapsed(Date start, Date now)
{
    return TextFormatters::elapsed(start, now, AppLanguage::locale());
}

std::string ShellStrings::integer(std::int64_t value)
{
    return TextFormatters::integer(value, AppLanguage::locale());
}

std::string ShellStrings::percent(std::int64_t percentage)
{
    return TextFormatters::percent(percentage, AppLanguage::locale());
}

std::string ShellStrings::clockTime(Date moment)
{
    // The temporary zone lives until the end of the full expression, so the reference is valid for
    // the whole call.
    return TextFormatters::clockTime(moment, AppLanguage::locale(), *systemZone());
}

// Unlike elapsed, this also takes the system's zone.
std::string ShellStrings::relativeTime(Date moment, Date now)
{
    return TextFormatters::relativeTime(moment, now, AppLanguage::locale(), *systemZone());
}

} // namespace stayvant
