/*
 * Describes an agent's integration as exactly one of several states, where a state carries data
 * only if it has some to show. IntegrationsModel builds the values through the named factories;
 * the two queries then sort them for callers.
 */
#pragma once

#include "Core/Engine/Date.h"
#include "Core/Integrations/AgentIntegration.h"

#include <optional>
#include <string>
#include <variant>

namespace stayvant {

// The state of one agent's hook integration as the user sees it.
struct IntegrationStatus
{
    using Activation = AgentIntegration::Activation;

    struct Connected
    {
        std::optional<Date> lastSignal;
        friend bool operator==(const Connected &, const Connected &) = default;
    };
    struct AwaitingActivation
    {
        // What the user still has to do before signals arrive; it decides whether needsAttention()
        // is true.
        Activation activation;
        friend bool operator==(const AwaitingActivation &, const AwaitingActivation &) = default;
    };
    struct Unreadable
    {
        // Finished text for the user, made by IntegrationsModel::message().
        std::string message;
        friend bool operator==(const Unreadable &, const Unreadable &) = default;
    };
    // The states without data. A new one must also be sorted in needsAttention() and
    // isInstalled().
    enum class Plain { notFound, off, needsAccess, removedExternally, needsRepair, disabledInAgent };

    // Off is also what IntegrationsModel::status() answers for an agent not yet computed.
    std::variant<Connected, AwaitingActivation, Unreadable, Plain> value{Plain::off};

    static IntegrationStatus connected(std::optional<Date> lastSignal) { return {Connected{lastSignal}}; }
    static IntegrationStatus awaitingActivation(Activation activation)
    {
        return {AwaitingActivation{activation}};
    }
    static IntegrationStatus unreadable(std::string message) { return {Unreadable{std::move(message)}}; }
    static IntegrationStatus notFound() { return {Plain::notFound}; }
    static IntegrationStatus off() { return {Plain::off}; }
    static IntegrationStatus needsAccess() { return {Plain::needsAccess}; }
    static IntegrationStatus removedExternally() { return {Plain::removedExternally}; }
    static IntegrationStatus needsRepair() { return {Plain::needsRepair}; }
    static IntegrationStatus disabledInAgent() { return {Plain::disabledInAgent}; }

    bool needsAttention() const;
    // Reached only when our hooks are in the agent's hook file.
    bool isInstalled() const;

    friend bool operator==(const IntegrationStatus &, const IntegrationStatus &) = default;
};

} // namespace stayvant
