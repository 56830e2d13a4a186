#pragma once

#include "Core/Engine/Agent.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace stayvant {

// What an agent event means to the session tracker.
enum class SignalKind : std::uint8_t {
    promptSubmitted,
    toolStarted,
    toolFinished,
    permissionRequested,
    turnEnded,
};

inline constexpr std::array<SignalKind, 5> allSignalKinds{
    SignalKind::promptSubmitted, SignalKind::toolStarted, SignalKind::toolFinished,
    SignalKind::permissionRequested, SignalKind::turnEnded};

// The raw value is the case name.
std::string_view rawValue(SignalKind kind);
std::optional<SignalKind> signalKindFromRawValue(std::string_view rawValue);

// One agent event after routing.
struct Signal
{
    SignalSource source;
    SignalKind kind;
    std::string sessionID;
    std::optional<std::string> toolID;

    friend bool operator==(const Signal &, const Signal &) = default;
};

} // namespace stayvant
