#pragma once

#include "Core/Engine/ModelValues.h"

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace stayvant {

// Names in ascending order of the code points of their canonically composed (NFC) forms. With
// `unique`, canonically equivalent names appear once.
std::vector<std::string> orderedNames(std::vector<std::string> names, bool unique);
// The ordered names joined by the separator.
std::string joinedNames(std::vector<std::string> names, std::string_view separator, bool unique);

// The power assertion's reason, in the interface language, for what keeps the machine awake, by
// the first rule that applies: agent work, then MCP clients, terminal commands, edition holds, and
// the manual timer. `holds` are the holds that count (not ignored).
std::string assertionReason(std::size_t watchedSessions, std::span<const ExternalHold *const> holds);

} // namespace stayvant
