// Whatever parses writes out as a document that parses to an equal value, and writing that value
// again gives the same bytes.
#include "Core/Integrations/JSONValue.h"
#include "fuzz/FuzzCheck.h"

#include <cstdint>
#include <string_view>

using namespace stayvant;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    auto parsed = JSONValue::parse(std::string_view(reinterpret_cast<const char *>(data), size));
    const JSONValue *value = std::get_if<JSONValue>(&parsed);
    if (!value)
        return 0;
    const std::string written = value->serialized("  ");
    auto reparsed = JSONValue::parse(written);
    const JSONValue *again = std::get_if<JSONValue>(&reparsed);
    FUZZ_REQUIRE(again);
    FUZZ_REQUIRE(*again == *value);
    FUZZ_REQUIRE(again->serialized("  ") == written);
    return 0;
}
