/*
 * Turns the sessions and holds that keep the machine awake into one reason text. Holds are
 * filtered by the alternative their origin carries, the names of the first kind present are
 * collected, and the joined list goes into a localized sentence; edition reasons are joined as
 * they stand. Because names are sorted, distinct names read the same whatever order the holds
 * arrive in.
 */
#include "Core/App/AssertionReason.h"

#include "Core/Texts/LocalizedText.h"
#include "Core/Integrations/UTF8Text.h"
#include "Core/Texts/ShellStrings.h"

#include <algorithm>
#include <utility>

namespace stayvant {

namespace {

template<typename Origin>
std::vector<const ExternalHold *> holdsOf(std::span<const ExternalHold *const> holds)
{
    // The result borrows the caller's pointers and keeps their order, so it must not outlive the
    // holds.
    std::vector<const ExternalHold *> matching;
    for (const ExternalHold *hold : holds) {
        if (std::holds_alternative<Origin>(hold->origin))
            matching.push_back(hold);
    }
    return matching;
}

} // namespace

std::vector<std::string> orderedNames(std::vector<std::string> names, bool unique)
{
    // UTF-8 byte order is code point order, so the composed forms compare as bytes.
    std::vector<std::pair<std::string, std::string>> keyed;
    keyed.reserve(names.size());
    // The move is just a cast here; the string is emptied inside emplace_back, after its composed
    // key has been built.
    for (std::string &name : names)
        keyed.emplace_back(UTF8Text::composed(name), std::move(name));
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    if (unique) {
        // Equal keys are adjacent after the sort, and the stable sort leaves the earliest input
        // first, so that spelling survives: "é" given before "e" plus a combining accent keeps
        // "é".
        keyed.erase(std::unique(keyed.begin(), keyed.end(),
                                [](const auto &a, const auto &b) { return a.first == b.first; }),
                    keyed.end());
    }
    std::vector<std::string> ordered;
    ordered.reserve(keyed.size());
    for (auto &entry : keyed)
        ordered.push_back(std::move(entry.second));
    return ordered;
}

std::string joinedNames(std::vector<std::string> names, std::string_view separator, bool unique)
{
    const std::vector<std::string> ordered = orderedNames(std::move(names), unique);
    std::string joined;
    for (std::size_t i = 0; i < ordered.size(); ++i) {
        if (i > 0)
            joined += separator;
        joined += ordered[i];
    }
    return joined;
}

std::string assertionReason(std::size_t watchedSessions, std::span<const ExternalHold *const> holds)
{
    if (watchedSessions > 0)
        return localized("assertion.agentWorking");

    if (const auto mcp = holdsOf<ExternalHold::MCP>(holds); !mcp.empty()) {
        std::vector<std::string> names;
        for (const ExternalHold *hold : mcp)
            names.push_back(hold->client);
        // Duplicates stay: two clients with the same name are listed twice.
        return ShellStrings::assertionExternal(joinedNames(std::move(names), ", ", false));
    }

    if (const auto terminal = holdsOf<ExternalHold::Terminal>(holds); !terminal.empty()) {
        std::vector<std::string> names;
        // The placeholder is put in before sorting, so several unnamed commands collapse into one
        // entry.
        for (const ExternalHold *hold : terminal)
            names.push_back(hold->client.empty() ? localized("menu.terminal.unnamed") : hold->client);
        return ShellStrings::assertionTerminal(joinedNames(std::move(names), ", ", true));
    }

    if (const auto edition = holdsOf<ExternalHold::Edition>(holds); !edition.empty()) {
        std::vector<std::string> reasons;
        for (const ExternalHold *hold : edition)
            reasons.push_back(std::get<ExternalHold::Edition>(hold->origin).reason);
        return joinedNames(std::move(reasons), "; ", true);
    }

    return localized("assertion.manual");
}

} // namespace stayvant
