#pragma once

#include "Core/Engine/Date.h"
#include "Core/Engine/ModelValues.h"
#include "Core/Integrations/IntegrationStatus.h"

#include <cstdint>
#include <optional>
#include <string>

namespace stayvant {

// The model's values that QML has no form for, as the texts, numbers and flags views bind to.
// States are named by their case names; a missing port or identifier is -1; a missing moment has
// its flag false. Pure.
namespace ModelPresentation {

struct Listener
{
    std::string state; // starting, listening, portConflict, failed, anotherInstanceRunning
    int port = -1;     // listening on it, or in conflict over it
    bool conflictUsesHooks = false;
    std::string failure;
    friend bool operator==(const Listener &, const Listener &) = default;
};
Listener listener(const ListenerStatus &status);

struct Manual
{
    std::string state; // off, until, indefinitely
    double until = 0;  // seconds since 1970, for `until`
    bool active = false;
    friend bool operator==(const Manual &, const Manual &) = default;
};
// Active: indefinitely, or until a moment later than now.
Manual manual(const ManualMode &mode, Date now);

struct Integration
{
    std::string state; // connected, awaitingActivation, unreadable, notFound, off, needsAccess,
                       // removedExternally, needsRepair, disabledInAgent
    bool hasLastSignal = false;
    double lastSignal = 0;  // seconds since 1970, when connected with a signal
    std::string activation; // immediate or approveInAgent, when awaiting activation
    std::string message;    // when unreadable
    bool needsAttention = false;
    bool isInstalled = false;
    friend bool operator==(const Integration &, const Integration &) = default;
};
Integration integration(const IntegrationStatus &status);

int port(std::optional<std::uint16_t> port);
std::int64_t assertionID(std::optional<std::uint32_t> id);

} // namespace ModelPresentation

} // namespace stayvant
