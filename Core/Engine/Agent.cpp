/*
 * Translates agents and signal sources to and from their text names. Parsing an agent compares
 * against rawValue itself, so both directions share one spelling; "test" belongs to the
 * verification source alone.
 */
#include "Core/Engine/Agent.h"

namespace stayvant {

std::optional<Agent> Agent::fromRawValue(std::string_view rawValue)
{
    for (Agent agent : allCases) {
        if (agent.rawValue() == rawValue)
            return agent;
    }
    return std::nullopt;
}

std::string_view Agent::rawValue() const
{
    switch (m_value) {
    case claude:
        return "claude";
    case cursor:
        return "cursor";
    case codex:
        return "codex";
    }
    return {};
}

std::string_view SignalSource::pathComponent() const
{
    return m_verification ? std::string_view("test") : m_agent.rawValue();
}

// The literals repeat the raw values and "test" by hand, so a new agent must be added here as well
// as in rawValue and allCases.
const std::unordered_set<std::string_view> &SignalSource::knownSlugs()
{
    // A function-local static: initialised once, safely, even when first reached from two threads.
    static const std::unordered_set<std::string_view> slugs{"claude", "cursor", "codex", "test"};
    return slugs;
}

std::optional<SignalSource> SignalSource::fromPathComponent(std::string_view segment)
{
    if (segment == "test")
        return verification();
    if (auto agent = Agent::fromRawValue(segment))
        return SignalSource::agent(*agent);
    return std::nullopt;
}

} // namespace stayvant
