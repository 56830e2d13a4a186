#pragma once

#include "Core/Engine/Agent.h"
#include "Core/Engine/Date.h"
#include "Core/Texts/TextCatalogue.h"
#include "Core/Texts/TextFormatters.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace stayvant {

struct IntegrationStatus;

// The texts that take arguments or are shared between screens, and the formatters, each built in
// the interface language in force when called. Ports and assertion ids go in as digit text, so no
// grouping separator can appear; moments as clock or relative times. Usable from any thread.
class ShellStrings
{
public:
    ShellStrings() = delete;

    static std::string settings();
    static std::string settingsLanguageAutomatic(std::string_view endonym);
    static std::string assertionExternal(std::string_view names);
    static std::string assertionTerminal(std::string_view names);
    // Shared by assertionTerminal and menuTerminalWorking: same English, separate keys.
    static std::string runningInTerminal(std::string_view names, TextKey key);
    static std::string integrationsInvalidFileLine(std::int64_t line, std::string_view reason);
    static std::string integrationsInvalidFile(std::string_view reason);
    static std::string integrationsUnexpectedStructure(std::string_view description);
    static std::string integrationsInstallFailed(Agent agent, std::string_view reason);
    static std::string integrationsRemoveFailed(Agent agent, std::string_view reason);
    // Folders are display paths ("~/.claude").
    static std::string accessPanelMessage(Agent agent, std::string_view folder);
    static std::string accessWrongFolder(std::string_view expected, std::string_view selected);
    // The sentence of an agent's row in the integrations list. An unreadable status shows its own
    // message unchanged.
    static std::string integrationStatus(const IntegrationStatus &status, Agent agent,
                                         Date now = systemNow());

    static std::string menuSessionsWorking(std::int64_t count);
    static std::string menuManualUntil(Date end);
    static std::string menuKeptAwakeFor(std::string_view names);
    static std::string menuTerminalWorking(std::string_view names);
    // The number in the interface language's digits, as the editor's fields show it.
    static std::string menuCustomHours(std::int64_t hours);
    static std::string menuCustomMinutes(std::int64_t minutes);
    static std::string menuMcpHold(Date until);
    static std::string menuMcpHoldReason(Date until, std::string_view note);
    static std::string menuBatteryLow(std::int64_t threshold);
    static std::string menuIntegrationsAttention(std::int64_t count);
    static std::string menuSessionRunningTools(std::int64_t count);

    static std::string listenerPortConflict(std::uint16_t port);
    // What a run without a display prints after the conflict: how to free the port, or which menu
    // button (`moveButton`, its title) moves to another one.
    static std::string listenerPortConflictResolve(std::uint16_t port, std::string_view moveButton);
    // managed: the application rewrites the shell function itself, so no advice to copy it.
    static std::string listenerPortConflictTerminal(std::uint16_t port, bool managed);
    static std::string listenerFailed(std::string_view description);
    static std::string terminalLastSignal(Date moment, Date now = systemNow());
    static std::string terminalPortMoved(std::uint16_t port);
    static std::string integrationsListening(std::uint16_t port);
    static std::string consentTitle(Agent agent);
    static std::string consentIntro(Agent agent);
    static std::string consentSafety(std::string_view backupPath);
    static std::string consentSystemGrant(std::string_view folder, std::string_view fileName);
    static std::string aboutVersion(std::string_view version, std::string_view build);
    static std::string verificationAssertionHeld(std::uint32_t assertionID);

    // The developer's web page, linked from the About tab.
    static const std::string &developerPage();

    // Formatters, in the interface language's locale with the system's time zone.
    static std::string minutesAbbreviated(std::int64_t minutes);
    static std::string minutesWide(std::int64_t minutes);
    static std::string formatMinutes(std::int64_t minutes, TextFormatters::UnitWidth width);
    static std::string elapsed(Date start, Date now);
    static std::string percent(std::int64_t percentage);
    static std::string integer(std::int64_t value);
    static std::string clockTime(Date moment);
    static std::string relativeTime(Date moment, Date now = systemNow());
};

// The agent's product name, and the name of a signal's source (the verification source is
// "Test signal"), in the interface language.
std::string displayName(Agent agent);
std::string displayName(SignalSource source);

} // namespace stayvant
