// Any body POSTed to an open session is answered with nothing or with one JSON-RPC object.
#include "Core/Listener/MCPEndpoint.h"
#include "fuzz/FuzzCheck.h"
#include "tests/Listener/FakeMCPHost.h"

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

using namespace stayvant;

namespace {

// Without a session the header is left out altogether, as the initialize request needs, since its
// answer is what hands out the id.
HTTPRequest post(std::string body, const std::optional<std::string> &session)
{
    HTTPRequest request{"POST", std::string(MCPEndpoint::path), {}, std::move(body)};
    request.headers["content-type"] = "application/json";
    request.headers["accept"] = "application/json, text/event-stream";
    if (session)
        request.headers["mcp-session-id"] = *session;
    return request;
}

std::optional<std::string> sessionOf(const HTTPResponse &response)
{
    for (const auto &[name, value] : response.headers) {
        if (name == "Mcp-Session-Id")
            return value;
    }
    return std::nullopt;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // Host and endpoint are new for each input, so no state passes between runs and a failing
    // input fails again on its own.
    auto host = std::make_shared<testing::FakeMCPHost>();
    MCPEndpoint endpoint(host, "1.0");
    const nlohmann::json initialize{
        {"jsonrpc", "2.0"},
        {"id", 1},
        {"method", "initialize"},
        {"params",
         {{"protocolVersion", "2025-06-18"}, {"clientInfo", {{"name", "fuzz"}, {"version", "1"}}}}}};
    const std::optional<std::string> session =
        sessionOf(endpoint.handle(post(initialize.dump(), std::nullopt)));
    // The handshake is fixed, so a failure here does not come from the fuzzed bytes.
    FUZZ_REQUIRE(session);

    const HTTPResponse answer =
        endpoint.handle(post(std::string(reinterpret_cast<const char *>(data), size), session));
    if (answer.body.empty())
        return 0;
    // With exceptions turned off, text that is not JSON gives a discarded value, which is no
    // object and so fails the next check.
    const nlohmann::json body = nlohmann::json::parse(answer.body, nullptr, false);
    FUZZ_REQUIRE(body.is_object());
    // A missing member reads as the empty string and fails too.
    FUZZ_REQUIRE(body.value("jsonrpc", "") == "2.0");
    return 0;
}
