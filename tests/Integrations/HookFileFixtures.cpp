/*
 * Gives the hook file tests their input and expected texts and unwraps the results of the code
 * under test. fixtureInputs() lists names that fixture() then reads from the data folder, and
 * withCommands() fills in the command part of an expected output. A helper that meets an
 * unexpected result records a failure without stopping the test and returns an empty value.
 */
#include "tests/Integrations/HookFileFixtures.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace stayvant::testing {

namespace {

// Without the variable the path is relative, so the tests then have to run from the source root.
std::filesystem::path dataFolder()
{
    const char *root = std::getenv("STAYVANT_SOURCE_DIR");
    return std::filesystem::path(root ? root : ".") / "tests/Integrations/data";
}

} // namespace

std::string fixture(std::string_view name)
{
    std::ifstream file(dataFolder() / name, std::ios::binary);
    EXPECT_TRUE(file.good()) << name;
    std::stringstream contents;
    contents << file.rdbuf();
    return contents.str();
}

bool fixtureExists(std::string_view name)
{
    return std::filesystem::exists(dataFolder() / name);
}

std::vector<std::string> fixtureInputs(std::string_view folder, std::string_view extension)
{
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(dataFolder() / folder)) {
        const std::string name = entry.path().filename().string();
        if (name.ends_with(extension) && name.find(".installed.") == std::string::npos
            && name.find(".removed.") == std::string::npos)
            names.push_back(std::string(folder) + "/" + name);
    }
    // A directory iterator promises no order; sorting makes each run go through the fixtures
    // alike.
    std::ranges::sort(names);
    // A test looping over an empty list would pass without having checked anything.
    EXPECT_FALSE(names.empty()) << "no fixtures in " << folder;
    return names;
}

std::string withCommands(std::string text)
{
    const std::string command = HookCommand::command(1, SignalSource::verification(), "x");
    // Cut just before the URL, so the port, source and event passed above do not matter.
    const std::string prefix = command.substr(0, command.find("http://"));
    static constexpr std::string_view placeholder = "{curl}";
    // The search goes on from the place just filled in, which ends only because the prefix does
    // not contain the placeholder.
    for (std::size_t at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at))
        text.replace(at, placeholder.size(), prefix);
    return text;
}

std::optional<std::string> bytesOf(const HookFileResult &result)
{
    if (const auto *error = std::get_if<HookFormatError>(&result)) {
        ADD_FAILURE() << "failed: " << error->text;
        return std::nullopt;
    }
    return std::get<std::string>(result);
}

// Records no failure, since here the error is what the caller is after; a success gives nothing.
std::optional<HookFormatError> errorOf(const HookFileResult &result)
{
    if (const auto *error = std::get_if<HookFormatError>(&result))
        return *error;
    return std::nullopt;
}

HookInspection inspectionOf(const HookInspectionResult &result)
{
    if (const auto *error = std::get_if<HookFormatError>(&result)) {
        ADD_FAILURE() << "inspect failed: " << error->text;
        return {};
    }
    return std::get<HookInspection>(result);
}

std::optional<std::string> strictJSONError(std::string_view text)
{
    try {
        // The last two arguments turn exceptions on and keep comments forbidden. Valid JSON whose
        // top level is not an object is refused as well.
        const auto parsed = nlohmann::ordered_json::parse(text, nullptr, true, false);
        return parsed.is_object() ? std::nullopt : std::optional<std::string>("not an object");
    } catch (const nlohmann::json::exception &error) {
        return error.what();
    }
}

} // namespace stayvant::testing
