// Feeds the bytes in chunks whose size the first byte picks, against small limits: a complete
// request's body is exactly as long as its Content-Length says, and never over the limit.
#include "Core/Listener/HTTPRequestParser.h"
#include "fuzz/FuzzCheck.h"

#include <charconv>
#include <cstdint>
#include <string_view>

using namespace stayvant;

namespace {

constexpr std::size_t maxBody = 256;
constexpr std::size_t maxHead = 512;

std::uint64_t declaredLength(const HTTPRequest &request)
{
    auto header = request.headers.find("content-length");
    if (header == request.headers.end())
        return 0;
    std::string_view text = header->second;
    if (!text.empty() && (text.front() == '+' || text.front() == '-'))
        text.remove_prefix(1);
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    FUZZ_REQUIRE(error == std::errc() && end == text.data() + text.size());
    return value;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::size_t chunkSize = data[0] % 64 + 1;
    std::string_view bytes(reinterpret_cast<const char *>(data) + 1, size - 1);

    HTTPRequestParser parser(maxBody, maxHead);
    while (!bytes.empty()) {
        const std::string_view chunk = bytes.substr(0, chunkSize);
        bytes.remove_prefix(chunk.size());
        HTTPRequestParser::Outcome outcome = parser.feed(chunk);
        if (outcome.isNeedMoreData())
            continue;
        if (const HTTPRequest *request = outcome.request()) {
            FUZZ_REQUIRE(request->body.size() == declaredLength(*request));
            FUZZ_REQUIRE(request->body.size() <= maxBody);
        }
        break;
    }
    return 0;
}
