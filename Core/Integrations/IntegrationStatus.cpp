/*
 * Answers two questions about a status: whether the user has to act, and whether our hooks are in
 * place.
 */
#include "Core/Integrations/IntegrationStatus.h"

namespace stayvant {

bool IntegrationStatus::needsAttention() const
{
    if (auto awaiting = std::get_if<AwaitingActivation>(&value))
        return awaiting->activation == Activation::approveInAgent;
    if (std::holds_alternative<Unreadable>(value))
        return true;
    if (auto plain = std::get_if<Plain>(&value)) {
        // Without a default branch, compilers can warn when a new enumerator is not sorted here.
        switch (*plain) {
        case Plain::needsAccess:
        case Plain::removedExternally:
        case Plain::needsRepair:
        case Plain::disabledInAgent:
            return true;
        case Plain::notFound:
        case Plain::off:
            return false;
        }
    }
    return false;
}

bool IntegrationStatus::isInstalled() const
{
    if (std::holds_alternative<Connected>(value) || std::holds_alternative<AwaitingActivation>(value))
        return true;
    // Hooks that are outdated or switched off still stand in a file, so both count as installed.
    if (auto plain = std::get_if<Plain>(&value))
        return *plain == Plain::needsRepair || *plain == Plain::disabledInAgent;
    return false;
}

} // namespace stayvant
