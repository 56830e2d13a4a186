#pragma once

#include "Core/Engine/Date.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace stayvant {

// A timed hold that is not an agent session.
struct ExternalHold
{
    struct Edition
    {
        std::string detail; // a second line to show
        std::string symbol; // symbol name of its icon
        std::string reason; // the power-assertion reason
        friend bool operator==(const Edition &, const Edition &) = default;
    };
    struct MCP
    {
        friend bool operator==(const MCP &, const MCP &) = default;
    };
    struct Terminal
    {
        friend bool operator==(const Terminal &, const Terminal &) = default;
    };
    using Origin = std::variant<Edition, MCP, Terminal>;

    Origin origin;
    std::string client;
    std::optional<std::string> reason;
    Date since;
    Date until;

    friend bool operator==(const ExternalHold &, const ExternalHold &) = default;
};

// Keys of the model's hold map: one hold per key.
namespace HoldKey {
// MCP holds are keyed by the session identifier itself.
inline std::string mcp(std::string_view sessionID) { return std::string(sessionID); }
inline std::string terminal(std::string_view commandID) { return "terminal:" + std::string(commandID); }
inline std::string edition(std::string_view editionID) { return "edition:" + std::string(editionID); }
} // namespace HoldKey

// The manual timer.
struct ManualMode
{
    struct Until
    {
        Date date;
        friend bool operator==(const Until &, const Until &) = default;
    };
    struct Off
    {
        friend bool operator==(const Off &, const Off &) = default;
    };
    struct Indefinitely
    {
        friend bool operator==(const Indefinitely &, const Indefinitely &) = default;
    };

    std::variant<Until, Off, Indefinitely> value{Off{}};

    static ManualMode until(Date date) { return {Until{date}}; }
    static ManualMode off() { return {Off{}}; }
    static ManualMode indefinitely() { return {Indefinitely{}}; }

    bool isOff() const { return std::holds_alternative<Off>(value); }
    bool isIndefinitely() const { return std::holds_alternative<Indefinitely>(value); }
    // The end of an `until` timer, else none.
    std::optional<Date> untilDate() const
    {
        if (auto until = std::get_if<Until>(&value))
            return until->date;
        return std::nullopt;
    }

    friend bool operator==(const ManualMode &, const ManualMode &) = default;
};

// The listener's state as the user sees it.
struct ListenerStatus
{
    struct Listening
    {
        std::uint16_t port;
        friend bool operator==(const Listening &, const Listening &) = default;
    };
    // Taken by another program: the installed hooks (hooks true) or the shell function post to it.
    struct PortConflict
    {
        std::uint16_t port;
        bool hooks;
        friend bool operator==(const PortConflict &, const PortConflict &) = default;
    };
    struct Failed
    {
        std::string message; // shown to the user unchanged
        friend bool operator==(const Failed &, const Failed &) = default;
    };
    struct Starting
    {
        friend bool operator==(const Starting &, const Starting &) = default;
    };
    struct AnotherInstanceRunning
    {
        friend bool operator==(const AnotherInstanceRunning &, const AnotherInstanceRunning &) = default;
    };

    std::variant<Listening, PortConflict, Failed, Starting, AnotherInstanceRunning> value{Starting{}};

    static ListenerStatus listening(std::uint16_t port) { return {Listening{port}}; }
    static ListenerStatus portConflict(std::uint16_t port, bool hooks) { return {PortConflict{port, hooks}}; }
    static ListenerStatus failed(std::string message) { return {Failed{std::move(message)}}; }
    static ListenerStatus starting() { return {Starting{}}; }
    static ListenerStatus anotherInstanceRunning() { return {AnotherInstanceRunning{}}; }

    // The port being listened on, else none.
    std::optional<std::uint16_t> listeningPort() const
    {
        if (auto listening = std::get_if<Listening>(&value))
            return listening->port;
        return std::nullopt;
    }

    friend bool operator==(const ListenerStatus &, const ListenerStatus &) = default;
};

// The listener's candidate ports, in the order they are tried; the first is the default.
namespace PortPlan {
inline constexpr std::array<std::uint16_t, 6> candidates{49137, 49143, 49129, 49121, 49113, 49107};
inline constexpr std::uint16_t defaultPort = candidates.front();
} // namespace PortPlan

} // namespace stayvant
