/*
 * Gives typed access to settings kept in a key-value store. The helpers integer, flag, date and
 * portNumber answer none for a missing or wrongly typed value, and the getters built on them
 * either put a default in its place or pass the none on. Nothing is cached, so each getter asks
 * the store again. Setters write what they are given without range checks, and readers must cope
 * with whatever is stored.
 */
#include "Core/Engine/Preferences.h"

#include <cmath>

namespace stayvant {

namespace {

constexpr std::int64_t defaultIdleTimeoutMinutes = 5;
constexpr std::int64_t defaultToolCeilingMinutes = 120;
constexpr std::int64_t defaultBatteryThreshold = 10;

} // namespace

// The clock is read only in setEnabled, to stamp the time of installation.
Preferences::Preferences(UserDefaults &defaults, Clock clock)
    : m_defaults(defaults)
    , m_clock(std::move(clock))
{
}

// A number counts as an integer only when it is one exactly: 7.0 does, 7.5 does not.
std::optional<std::int64_t> Preferences::integer(std::string_view key) const
{
    const auto value = m_defaults.object(key);
    if (!value)
        return std::nullopt;
    // A stored integer is returned as it is; a double has to pass the checks below, and any other
    // type, a bool included, ends as none.
    if (auto integer = std::get_if<std::int64_t>(&*value))
        return *integer;
    // NaN fails the comparison with its own truncation, and the infinities fail the range test, so
    // the cast sees only values that fit.
    if (auto real = std::get_if<double>(&*value)) {
        // 2^63 is exactly representable; anything from there up is out of range.
        if (std::trunc(*real) == *real && *real >= -9223372036854775808.0 && *real < 9223372036854775808.0)
            return std::int64_t(*real);
    }
    return std::nullopt;
}

std::optional<bool> Preferences::flag(std::string_view key) const
{
    // Only a real bool counts: a stored number 1 gives none, and the caller's default applies.
    const auto value = m_defaults.object(key);
    if (value) {
        if (auto stored = std::get_if<bool>(&*value))
            return *stored;
    }
    return std::nullopt;
}

std::optional<Date> Preferences::date(std::string_view key) const
{
    const auto value = m_defaults.object(key);
    if (value) {
        if (auto stored = std::get_if<Date>(&*value))
            return *stored;
    }
    return std::nullopt;
}

std::optional<std::uint16_t> Preferences::portNumber(std::string_view key) const
{
    const auto value = integer(key);
    // The range is checked before narrowing, because 65536 would otherwise wrap round to port 0.
    // Port 0 itself is accepted.
    if (!value || *value < 0 || *value > 65535)
        return std::nullopt;
    return std::uint16_t(*value);
}

void Preferences::setPortNumber(std::string_view key, std::optional<std::uint16_t> port)
{
    // No port removes the key, so portNumber reads none again. A port is widened to the 64-bit
    // integer type that integer looks for.
    if (port)
        m_defaults.set(key, std::int64_t(*port));
    else
        m_defaults.remove(key);
}

std::int64_t Preferences::idleTimeoutMinutes() const
{
    // The default covers only a missing or non-integer value; a stored zero or negative number is
    // returned unchanged.
    return integer(PreferenceKey::idleTimeoutMinutes).value_or(defaultIdleTimeoutMinutes);
}

void Preferences::setIdleTimeoutMinutes(std::int64_t minutes)
{
    m_defaults.set(PreferenceKey::idleTimeoutMinutes, minutes);
}

std::int64_t Preferences::toolCeilingMinutes() const
{
    return integer(PreferenceKey::toolCeilingMinutes).value_or(defaultToolCeilingMinutes);
}

void Preferences::setToolCeilingMinutes(std::int64_t minutes)
{
    m_defaults.set(PreferenceKey::toolCeilingMinutes, minutes);
}

bool Preferences::holdWhileAwaitingPermission() const
{
    // No default is applied here: the store's boolValue decides what a missing key means, unlike
    // in mcpEnabled.
    return m_defaults.boolValue(PreferenceKey::holdWhileAwaitingPermission);
}

void Preferences::setHoldWhileAwaitingPermission(bool hold)
{
    m_defaults.set(PreferenceKey::holdWhileAwaitingPermission, hold);
}

bool Preferences::keepDisplayOn() const
{
    return m_defaults.boolValue(PreferenceKey::keepDisplayOn);
}

void Preferences::setKeepDisplayOn(bool keepOn)
{
    m_defaults.set(PreferenceKey::keepDisplayOn, keepOn);
}

bool Preferences::mcpEnabled() const
{
    // Going through flag keeps a missing value apart from a stored false, so this is on until
    // someone turns it off.
    return flag(PreferenceKey::mcpEnabled).value_or(true);
}

void Preferences::setMcpEnabled(bool enabled)
{
    m_defaults.set(PreferenceKey::mcpEnabled, enabled);
}

bool Preferences::terminalEnabled() const
{
    return flag(PreferenceKey::terminalEnabled).value_or(true);
}

void Preferences::setTerminalEnabled(bool enabled)
{
    m_defaults.set(PreferenceKey::terminalEnabled, enabled);
}

std::optional<std::uint16_t> Preferences::terminalPort() const
{
    return portNumber(PreferenceKey::terminalPort);
}

void Preferences::setTerminalPort(std::optional<std::uint16_t> port)
{
    setPortNumber(PreferenceKey::terminalPort, port);
}

std::optional<Date> Preferences::terminalLastSignal() const
{
    return date(PreferenceKey::terminalLastSignal);
}

void Preferences::setTerminalLastSignal(std::optional<Date> lastSignal)
{
    // None erases the stored date instead of writing a placeholder, and the getter then answers
    // none.
    if (lastSignal)
        m_defaults.set(PreferenceKey::terminalLastSignal, *lastSignal);
    else
        m_defaults.remove(PreferenceKey::terminalLastSignal);
}

std::optional<std::uint16_t> Preferences::port() const
{
    return portNumber(PreferenceKey::port);
}

void Preferences::setPort(std::optional<std::uint16_t> port)
{
    setPortNumber(PreferenceKey::port, port);
}

BatteryPolicy Preferences::batteryPolicy() const
{
    const auto stored = m_defaults.stringValue(PreferenceKey::batteryPolicy);
    // Only the exact text "ignoreBattery" selects that policy. Any other text falls back to
    // sleepWhenLow, the choice that lets a low battery end the hold.
    return stored == BatteryPolicy(BatteryPolicy::ignoreBattery).rawValue() ? BatteryPolicy::ignoreBattery
                                                                             : BatteryPolicy::sleepWhenLow;
}

void Preferences::setBatteryPolicy(BatteryPolicy policy)
{
    m_defaults.set(PreferenceKey::batteryPolicy, std::string(policy.rawValue()));
}

std::int64_t Preferences::batteryThreshold() const
{
    // The result is not limited to thresholdChoices, so a value edited by hand, such as 12, comes
    // through.
    return integer(PreferenceKey::batteryThreshold).value_or(defaultBatteryThreshold);
}

void Preferences::setBatteryThreshold(std::int64_t percent)
{
    m_defaults.set(PreferenceKey::batteryThreshold, percent);
}

// Gathers three settings into one value at the time of the call; later changes need a new call.
// With neither minute count stored, the durations are 300 and 7200 seconds.
TrackerSettings Preferences::trackerSettings() const
{
    // Seconds are doubles: even minute counts edited in by hand cannot overflow.
    return {Seconds{double(idleTimeoutMinutes()) * 60.0}, Seconds{double(toolCeilingMinutes()) * 60.0},
            holdWhileAwaitingPermission()};
}

// No separator is added before the suffix, so it must bring its own: claude with ".x" gives
// "integration.claude.x".
std::string Preferences::integrationKey(Agent agent, std::string_view suffix)
{
    std::string key = "integration.";
    key += agent.rawValue();
    key += suffix;
    return key;
}

bool Preferences::isEnabled(Agent agent) const
{
    return m_defaults.boolValue(enabledKey(agent));
}

// The flag and the installation date change together. Enabling an agent that is already enabled
// stamps a fresh date, and disabling removes it; the last signal is left alone in both cases.
void Preferences::setEnabled(Agent agent, bool enabled)
{
    m_defaults.set(enabledKey(agent), enabled);
    if (enabled)
        m_defaults.set(installedAtKey(agent), m_clock());
    else
        m_defaults.remove(installedAtKey(agent));
}

std::optional<Date> Preferences::lastSignal(Agent agent) const
{
    return date(lastSignalKey(agent));
}

std::optional<Date> Preferences::installedAt(Agent agent) const
{
    return date(installedAtKey(agent));
}

// The caller supplies the moment; the injected clock is not consulted, and an earlier date
// overwrites a later one.
void Preferences::setLastSignal(Agent agent, Date lastSignal)
{
    m_defaults.set(lastSignalKey(agent), lastSignal);
}

} // namespace stayvant
