#pragma once

#include "Core/Integrations/HookCommand.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace stayvant::testing {

// A file under tests/Integrations/data, read whole.
std::string fixture(std::string_view name);
bool fixtureExists(std::string_view name);
// The inputs among a folder's fixtures with this extension (not the .installed or .removed outputs),
// as names for fixture(), sorted.
std::vector<std::string> fixtureInputs(std::string_view folder, std::string_view extension);

// Expected outputs spell our command's program and options as "{curl}", so they stay readable and
// follow the command as it is built.
std::string withCommands(std::string text);

// The bytes of a successful edit; records a failure and gives nothing otherwise.
std::optional<std::string> bytesOf(const HookFileResult &result);
std::optional<HookFormatError> errorOf(const HookFileResult &result);
HookInspection inspectionOf(const HookInspectionResult &result);

// Whether a strict JSON parser accepts the text; the parser's message otherwise.
std::optional<std::string> strictJSONError(std::string_view text);

} // namespace stayvant::testing
