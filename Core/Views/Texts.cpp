/*
 * Lets QML call the text functions, which take standard C++ types. A method converts its arguments
 * (texts to std::string, seconds to Date, signed numbers to unsigned ports or identifiers, raw
 * names to Agent), calls the function that builds the text, and converts the result back to
 * QString. No state is kept between calls, so their order does not matter. Input that cannot be
 * converted gets a substitute instead of an error.
 */
#include "Core/Views/Texts.h"

#include "Core/Texts/LocalizedText.h"
#include "Core/Texts/ShellStrings.h"

#include <limits>

namespace stayvant {

namespace {

// Both this and its counterpart s go through UTF-8, so text in any script survives the way there
// and back.
QString q(const std::string &text)
{
    return QString::fromStdString(text);
}

std::string s(const QString &text)
{
    return text.toStdString();
}

Date date(double secondsSince1970)
{
    return dateFromSecondsSince1970(secondsSince1970);
}

// A port or identifier from QML, which has only signed numbers: out of range shows as 0.
template<typename Unsigned>
Unsigned narrow(qint64 value)
{
    // Compared in 64 bits before the cast, which would otherwise wrap: for a 16-bit port 65535
    // passes, while 65537 would become 1 and -1 would become 65535. Use it for types of up to 32
    // bits only: the limit of an unsigned 64-bit type turns into -1 here, and every value would
    // give 0.
    if (value < 0 || value > qint64(std::numeric_limits<Unsigned>::max()))
        return 0;
    return Unsigned(value);
}

// An unknown agent name is a fault of the view; it shows the first agent rather than nothing.
Agent agent(const QString &rawValue)
{
    return Agent::fromRawValue(s(rawValue)).value_or(Agent::claude);
}

} // namespace

Texts::Texts(QObject *parent)
    : QObject(parent)
{
}

QString Texts::text(const QString &key)
{
    // The key is looked up first, since localized is given a TextKey and not free text.
    const std::optional<TextKey> found = TextKey::find(s(key));
    if (!found)
        return key;
    return q(localized(*found));
}

QString Texts::agentName(const QString &rawValue)
{
    return q(displayName(agent(rawValue)));
}

QString Texts::minutesWide(qint64 minutes)
{
    return q(ShellStrings::minutesWide(minutes));
}

QString Texts::minutesAbbreviated(qint64 minutes)
{
    return q(ShellStrings::minutesAbbreviated(minutes));
}

QString Texts::elapsed(double start, double now)
{
    // The caller passes now instead of a clock being read here, so a view can hand over
    // ModelPresenter::now and measure by the model's clock.
    return q(ShellStrings::elapsed(date(start), date(now)));
}

QString Texts::percent(qint64 percentage)
{
    return q(ShellStrings::percent(percentage));
}

QString Texts::clockTime(double moment)
{
    return q(ShellStrings::clockTime(date(moment)));
}

QString Texts::relativeTime(double moment, double now)
{
    return q(ShellStrings::relativeTime(date(moment), date(now)));
}

QString Texts::settingsLanguageAutomatic(const QString &endonym)
{
    return q(ShellStrings::settingsLanguageAutomatic(s(endonym)));
}

QString Texts::menuSessionsWorking(qint64 count)
{
    return q(ShellStrings::menuSessionsWorking(count));
}

QString Texts::menuManualUntil(double end)
{
    return q(ShellStrings::menuManualUntil(date(end)));
}

QString Texts::menuKeptAwakeFor(const QString &names)
{
    // The names arrive as one text, so joining several of them is up to the caller.
    return q(ShellStrings::menuKeptAwakeFor(s(names)));
}

QString Texts::menuTerminalWorking(const QString &names)
{
    return q(ShellStrings::menuTerminalWorking(s(names)));
}

QString Texts::menuCustomHours(qint64 hours)
{
    return q(ShellStrings::menuCustomHours(hours));
}

QString Texts::menuCustomMinutes(qint64 minutes)
{
    return q(ShellStrings::menuCustomMinutes(minutes));
}

QString Texts::menuMcpHold(double until)
{
    return q(ShellStrings::menuMcpHold(date(until)));
}

QString Texts::menuMcpHoldReason(double until, const QString &note)
{
    // An empty note is not caught here: the caller chooses between this and menuMcpHold.
    return q(ShellStrings::menuMcpHoldReason(date(until), s(note)));
}

QString Texts::menuBatteryLow(qint64 threshold)
{
    return q(ShellStrings::menuBatteryLow(threshold));
}

QString Texts::menuIntegrationsAttention(qint64 count)
{
    return q(ShellStrings::menuIntegrationsAttention(count));
}

QString Texts::menuSessionRunningTools(qint64 count)
{
    return q(ShellStrings::menuSessionRunningTools(count));
}

QString Texts::listenerPortConflict(int port)
{
    // ModelPresenter gives -1 for a missing port, which arrives here as 0.
    return q(ShellStrings::listenerPortConflict(narrow<std::uint16_t>(port)));
}

QString Texts::listenerPortConflictTerminal(int port, bool managed)
{
    return q(ShellStrings::listenerPortConflictTerminal(narrow<std::uint16_t>(port), managed));
}

QString Texts::listenerFailed(const QString &description)
{
    return q(ShellStrings::listenerFailed(s(description)));
}

QString Texts::integrationsListening(int port)
{
    return q(ShellStrings::integrationsListening(narrow<std::uint16_t>(port)));
}

QString Texts::terminalLastSignal(double moment, double now)
{
    return q(ShellStrings::terminalLastSignal(date(moment), date(now)));
}

QString Texts::terminalPortMoved(int port)
{
    return q(ShellStrings::terminalPortMoved(narrow<std::uint16_t>(port)));
}

QString Texts::consentTitle(const QString &rawValue)
{
    // consentIntro resolves the name in the same way, so title and intro are built for the same
    // agent even when the name is unknown.
    return q(ShellStrings::consentTitle(agent(rawValue)));
}

QString Texts::consentIntro(const QString &rawValue)
{
    return q(ShellStrings::consentIntro(agent(rawValue)));
}

QString Texts::consentSafety(const QString &backupPath)
{
    return q(ShellStrings::consentSafety(s(backupPath)));
}

QString Texts::aboutVersion(const QString &version, const QString &build)
{
    return q(ShellStrings::aboutVersion(s(version), s(build)));
}

QString Texts::verificationAssertionHeld(qint64 assertionID)
{
    // The parameter is 64 bits wide because identifiers above 2147483647 do not fit an int;
    // 4294967295 still passes, 4294967296 gives 0.
    return q(ShellStrings::verificationAssertionHeld(narrow<std::uint32_t>(assertionID)));
}

QString Texts::developerPage()
{
    // Takes no argument, yet has its own method because ShellStrings supplies it and not a key
    // passed to text.
    return q(ShellStrings::developerPage());
}

} // namespace stayvant
