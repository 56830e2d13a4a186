// Inspect, install and remove take any bytes. What install writes inspects as complete at its
// port, and a file that was valid TOML stays valid TOML, or the edit is refused.
#include "Core/Engine/HookCatalog.h"
#include "Core/Integrations/CodexTOMLFormat.h"
#include "fuzz/FuzzCheck.h"

#include <cstdint>
#include <string_view>
#include <toml++/toml.h>

using namespace stayvant;

namespace {

constexpr std::uint16_t port = 49'152;

// toml++ 3.3 reaches an unreachable point (undefined behaviour) when it asks whether a code point in
// these ranges is blank: its verdict on such texts is no verdict.
bool tomlCanJudge(std::string_view text)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        char32_t point = 0;
        if (byte >= 0xC0 && byte < 0xE0 && i + 1 < text.size())
            point = char32_t(byte & 0x1F) << 6 | char32_t(text[i + 1] & 0x3F);
        else if (byte >= 0xE0 && byte < 0xF0 && i + 2 < text.size())
            point = char32_t(byte & 0x0F) << 12 | char32_t(text[i + 1] & 0x3F) << 6
                    | char32_t(text[i + 2] & 0x3F);
        if ((point >= 0xA1 && point <= 0x499) || (point >= 0x2FEE && point <= 0x33E7))
            return false;
    }
    return true;
}

bool isValidTOML(std::string_view text)
{
    try {
        (void)toml::parse(text);
        return true;
    } catch (const toml::parse_error &) {
        return false;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char *>(data), size);
    const CodexTOMLFormat format(HookCatalog::codex, SignalSource::agent(Agent::codex));
    const bool wasValid = tomlCanJudge(bytes) && isValidTOML(bytes);

    (void)format.inspect(bytes);

    const HookFileResult installed = format.install(port, bytes);
    if (const std::string *text = std::get_if<std::string>(&installed)) {
        const HookInspectionResult inspected = format.inspect(*text);
        const HookInspection *inspection = std::get_if<HookInspection>(&inspected);
        FUZZ_REQUIRE(inspection);
        FUZZ_REQUIRE(inspection->isComplete(HookCatalog::codex));
        FUZZ_REQUIRE(inspection->ports.contains(port));
        FUZZ_REQUIRE(!wasValid || isValidTOML(*text));
    }

    const HookFileResult removed = format.remove(bytes);
    if (const std::string *text = std::get_if<std::string>(&removed))
        FUZZ_REQUIRE(!wasValid || isValidTOML(*text));
    return 0;
}
