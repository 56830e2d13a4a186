/*
 * Converts signal kinds to their text names and back, with one switch serving both directions.
 */
#include "Core/Engine/Signal.h"

namespace stayvant {

std::string_view rawValue(SignalKind kind)
{
    switch (kind) {
    case SignalKind::promptSubmitted:
        return "promptSubmitted";
    case SignalKind::toolStarted:
        return "toolStarted";
    case SignalKind::toolFinished:
        return "toolFinished";
    case SignalKind::permissionRequested:
        return "permissionRequested";
    case SignalKind::turnEnded:
        return "turnEnded";
    }
    // Reached only by a value outside the enum.
    return {};
}

std::optional<SignalKind> signalKindFromRawValue(std::string_view text)
{
    // The match is exact, so "ToolStarted" gives nullopt.
    for (SignalKind kind : allSignalKinds) {
        if (rawValue(kind) == text)
            return kind;
    }
    return std::nullopt;
}

} // namespace stayvant
