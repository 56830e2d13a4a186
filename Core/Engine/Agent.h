#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <unordered_set>

namespace stayvant {

// The agents Stayvant serves. Every per-agent list is walked in the order of allCases.
class Agent
{
public:
    enum Value : std::uint8_t { claude, cursor, codex };

    constexpr Agent(Value value) : m_value(value) {}
    constexpr operator Value() const { return m_value; }

    static const std::array<Agent, 3> allCases;

    // Exactly "claude", "cursor" or "codex": no case folding, no trimming.
    static std::optional<Agent> fromRawValue(std::string_view rawValue);

    std::string_view rawValue() const;
    std::string_view id() const { return rawValue(); }

private:
    Value m_value;
};

inline constexpr std::array<Agent, 3> Agent::allCases{Agent::claude, Agent::cursor, Agent::codex};

// Where a signal came from: an agent, or the Verification tab's test source.
class SignalSource
{
public:
    static constexpr SignalSource agent(Agent agent) { return SignalSource(agent); }
    static constexpr SignalSource verification() { return SignalSource(); }

    constexpr bool isVerification() const { return m_verification; }
    // The agent, or none for the verification source.
    constexpr std::optional<Agent> agent() const
    {
        return m_verification ? std::nullopt : std::optional<Agent>(m_agent);
    }

    // The URL segment of hook paths: the agent's raw value, or "test".
    std::string_view pathComponent() const;

    // {"claude", "cursor", "codex", "test"}, built once.
    static const std::unordered_set<std::string_view> &knownSlugs();

    // The source whose path segment this is, or none.
    static std::optional<SignalSource> fromPathComponent(std::string_view segment);

    // A small dense index (claude 0, cursor 1, codex 2, verification 3) for per-source tables.
    static constexpr std::size_t count = 4;
    constexpr std::size_t index() const { return m_verification ? 3 : std::size_t(m_agent); }

    friend constexpr bool operator==(SignalSource a, SignalSource b)
    {
        return a.m_verification == b.m_verification && (a.m_verification || a.m_agent == b.m_agent);
    }

private:
    constexpr explicit SignalSource(Agent agent) : m_agent(agent), m_verification(false) {}
    constexpr SignalSource() : m_agent(Agent::claude), m_verification(true) {}

    Agent m_agent;
    bool m_verification;
};

} // namespace stayvant

template<>
struct std::hash<stayvant::SignalSource>
{
    std::size_t operator()(stayvant::SignalSource source) const noexcept { return source.index(); }
};
