#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace stayvant {

// The statuses the listener answers with. A failed parse or a refused request carries one too.
enum class HTTPStatus : std::uint16_t {
    ok = 200,
    accepted = 202,
    noContent = 204,
    badRequest = 400,
    forbidden = 403,
    notFound = 404,
    methodNotAllowed = 405,
    notAcceptable = 406,
    requestTimeout = 408,
    lengthRequired = 411,
    payloadTooLarge = 413,
    tooManyRequests = 429,
    headersTooLarge = 431,
    notImplemented = 501,
    serviceUnavailable = 503,
};

constexpr int rawValue(HTTPStatus status)
{
    return int(status);
}
// Exactly the codes above; none for any other integer.
std::optional<HTTPStatus> httpStatusFromRawValue(int code);
std::string_view reasonPhrase(HTTPStatus status);
// The bytes of an answer with this status, no headers and an empty body.
std::string responseBytes(HTTPStatus status);

// One request as the parser delivers it. Bodies are bytes held in a std::string.
struct HTTPRequest
{
    std::string method;                         // as sent: ASCII capitals
    std::string path;                           // the whole target, query included
    std::map<std::string, std::string> headers; // lower-cased names, trimmed values, last one wins
    std::string body;                           // exactly Content-Length bytes

    friend bool operator==(const HTTPRequest &, const HTTPRequest &) = default;
};

// One answer. Content-Length and Connection are added when it is serialised.
struct HTTPResponse
{
    using Header = std::pair<std::string, std::string>;

    HTTPStatus status = HTTPStatus::ok;
    std::vector<Header> headers; // in order, duplicates allowed
    std::string body;

    // Body bytes that already hold JSON, with its content type first, then the given headers.
    static HTTPResponse json(std::string body, HTTPStatus status = HTTPStatus::ok,
                             std::vector<Header> headers = {});

    // The status line, the headers, Content-Length, "Connection: close", a blank line, the body.
    std::string bytes() const;

    // Headers compare as "name:value" texts, in order.
    friend bool operator==(const HTTPResponse &a, const HTTPResponse &b);
};

} // namespace stayvant
