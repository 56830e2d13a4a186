// The ids read from a payload depend on its bytes only: a second reading, from another copy of
// the bytes, gives the same result.
#include "Core/Listener/PayloadExtractor.h"
#include "fuzz/FuzzCheck.h"

#include <cstdint>
#include <string>

using namespace stayvant;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string first(reinterpret_cast<const char *>(data), size);
    const std::string second = first;
    FUZZ_REQUIRE(PayloadExtractor::extract(first) == PayloadExtractor::extract(second));
    return 0;
}
