/*
 * Flattens the models' variants and optionals into plain structs and numbers that a view can read.
 * The variants are visited with one handler per alternative, and each result carries a name for
 * its state. Values that do not apply become -1, 0, false or empty, so a reader should look at the
 * name or flag before using a number.
 */
#include "Core/Views/ModelPresentation.h"

#include <variant>


namespace stayvant::ModelPresentation {

namespace {

// Joins lambdas into one visitor for std::visit. The using line brings their call operators into
// one overload set; without it the call would be ambiguous.
template<class... Handlers>
struct Overloaded : Handlers...
{
    using Handlers::operator()...;
};

std::string activationName(IntegrationStatus::Activation activation)
{
    return activation == IntegrationStatus::Activation::approveInAgent ? "approveInAgent" : "immediate";
}

std::string plainName(IntegrationStatus::Plain plain)
{
    switch (plain) {
    case IntegrationStatus::Plain::notFound:
        return "notFound";
    case IntegrationStatus::Plain::off:
        return "off";
    case IntegrationStatus::Plain::needsAccess:
        return "needsAccess";
    case IntegrationStatus::Plain::removedExternally:
        return "removedExternally";
    case IntegrationStatus::Plain::needsRepair:
        return "needsRepair";
    case IntegrationStatus::Plain::disabledInAgent:
        return "disabledInAgent";
    }
    // Reached only by a value outside the enumerators above. IntegrationsTabPresentation::row
    // compares these names, so both places must agree.
    return "off";
}

} // namespace

Listener listener(const ListenerStatus &status)
{
    return std::visit(Overloaded{
                          [](const ListenerStatus::Listening &s) { return Listener{"listening", s.port, false, {}}; },
                          [](const ListenerStatus::PortConflict &s) {
                              return Listener{"portConflict", s.port, s.hooks, {}};
                          },
                          [](const ListenerStatus::Failed &s) { return Listener{"failed", -1, false, s.message}; },
                          [](const ListenerStatus::Starting &) { return Listener{"starting", -1, false, {}}; },
                          [](const ListenerStatus::AnotherInstanceRunning &) {
                              return Listener{"anotherInstanceRunning", -1, false, {}};
                          },
                      },
                      status.value);
}

// An end time equal to now no longer counts as active: until 100 at now 100 gives "until" with
// false, at now 99 with true. The name stays "until" even after the end has passed.
Manual manual(const ManualMode &mode, Date now)
{
    if (mode.isIndefinitely())
        return Manual{"indefinitely", 0, true};
    if (const std::optional<Date> until = mode.untilDate())
        return Manual{"until", secondsSince1970(*until), *until > now};
    return Manual{"off", 0, false};
}

Integration integration(const IntegrationStatus &status)
{
    Integration presented = std::visit(
        Overloaded{
            [](const IntegrationStatus::Connected &s) {
                // A time of 0 could be a real date, so the flag before it tells whether a signal
                // was received.
                return Integration{"connected", s.lastSignal.has_value(),
                                   s.lastSignal ? secondsSince1970(*s.lastSignal) : 0, {}, {}};
            },
            [](const IntegrationStatus::AwaitingActivation &s) {
                return Integration{"awaitingActivation", false, 0, activationName(s.activation), {}};
            },
            [](const IntegrationStatus::Unreadable &s) {
                return Integration{"unreadable", false, 0, {}, s.message};
            },
            [](IntegrationStatus::Plain s) { return Integration{plainName(s), false, 0, {}, {}}; },
        },
        status.value);
    // These two come from the status as a whole, so they are filled in once after the visit, not
    // in each handler.
    presented.needsAttention = status.needsAttention();
    presented.isInstalled = status.isInstalled();
    return presented;
}

// -1 lies outside the range of a port, 0 to 65535, so it cannot be mistaken for one.
int port(std::optional<std::uint16_t> port)
{
    return port ? int(*port) : -1;
}

// Widened to 64 bits so that -1 stays distinct: the id 4294967295 keeps its value here but would
// turn into -1 in a 32-bit int.
std::int64_t assertionID(std::optional<std::uint32_t> id)
{
    return id ? std::int64_t(*id) : -1;
}

} // namespace stayvant::ModelPresentation
