/*
 * Turns answers into the bytes sent on a connection, and maps integers to statuses and statuses to
 * reason texts. responseBytes() goes through HTTPResponse::bytes() as well, so the framing is
 * written in one place. Content-Length and Connection are appended there after the caller's
 * headers, so a caller that lists either one itself sends it twice.
 */
#include "Core/Listener/HTTPMessage.h"

#include <array>
#include <charconv>

namespace stayvant {

namespace {

// Kept in step with the enum by hand: a status missing here still serialises, but
// httpStatusFromRawValue() does not find it.
constexpr std::array allStatuses{
    HTTPStatus::ok,
    HTTPStatus::accepted,
    HTTPStatus::noContent,
    HTTPStatus::badRequest,
    HTTPStatus::forbidden,
    HTTPStatus::notFound,
    HTTPStatus::methodNotAllowed,
    HTTPStatus::notAcceptable,
    HTTPStatus::requestTimeout,
    HTTPStatus::lengthRequired,
    HTTPStatus::payloadTooLarge,
    HTTPStatus::tooManyRequests,
    HTTPStatus::headersTooLarge,
    HTTPStatus::notImplemented,
    HTTPStatus::serviceUnavailable,
};

void appendDecimal(std::string &out, std::uint64_t value)
{
    // The largest 64-bit value has 20 digits, so to_chars cannot run out of room and its error
    // code needs no check. It writes no terminator; the returned end bounds the append.
    char digits[24];
    auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, end);
}

} // namespace

std::optional<HTTPStatus> httpStatusFromRawValue(int code)
{
    for (HTTPStatus status : allStatuses) {
        if (rawValue(status) == code)
            return status;
    }
    return std::nullopt;
}

std::string_view reasonPhrase(HTTPStatus status)
{
    switch (status) {
    case HTTPStatus::ok:
        return "OK";
    case HTTPStatus::accepted:
        return "Accepted";
    case HTTPStatus::noContent:
        return "No Content";
    case HTTPStatus::badRequest:
        return "Bad Request";
    case HTTPStatus::forbidden:
        return "Forbidden";
    case HTTPStatus::notFound:
        return "Not Found";
    case HTTPStatus::methodNotAllowed:
        return "Method Not Allowed";
    case HTTPStatus::notAcceptable:
        return "Not Acceptable";
    case HTTPStatus::requestTimeout:
        return "Request Timeout";
    case HTTPStatus::lengthRequired:
        return "Length Required";
    case HTTPStatus::payloadTooLarge:
        return "Payload Too Large";
    case HTTPStatus::tooManyRequests:
        return "Too Many Requests";
    case HTTPStatus::headersTooLarge:
        return "Request Header Fields Too Large";
    case HTTPStatus::notImplemented:
        return "Not Implemented";
    case HTTPStatus::serviceUnavailable:
        return "Service Unavailable";
    }
    // Reached only by a value cast to the enum that matches no enumerator; the status line then
    // ends right after the space.
    return {};
}

std::string responseBytes(HTTPStatus status)
{
    return HTTPResponse{status, {}, {}}.bytes();
}

HTTPResponse HTTPResponse::json(std::string body, HTTPStatus status, std::vector<Header> headers)
{
    HTTPResponse response{status, {}, std::move(body)};
    response.headers.reserve(headers.size() + 1);
    response.headers.emplace_back("Content-Type", "application/json");
    for (auto &header : headers)
        response.headers.push_back(std::move(header));
    return response;
}

std::string HTTPResponse::bytes() const
{
    std::string out;
    // The 96 is only a guess at the size of the head; longer headers make the string grow.
    out.reserve(96 + body.size());
    out += "HTTP/1.1 ";
    appendDecimal(out, std::uint64_t(rawValue(status)));
    out += ' ';
    out += reasonPhrase(status);
    out += "\r\n";
    for (const auto &[name, value] : headers) {
        out += name;
        out += ": ";
        out += value;
        out += "\r\n";
    }
    out += "Content-Length: ";
    appendDecimal(out, body.size());
    out += "\r\nConnection: close\r\n\r\n";
    out += body;
    return out;
}

bool operator==(const HTTPResponse &a, const HTTPResponse &b)
{
    if (a.status != b.status || a.body != b.body || a.headers.size() != b.headers.size())
        return false;
    for (std::size_t i = 0; i < a.headers.size(); ++i) {
        const auto &[nameA, valueA] = a.headers[i];
        const auto &[nameB, valueB] = b.headers[i];
        // Equal texts have equal lengths, so this cheap test avoids building both strings for most
        // differing pairs.
        if (nameA.size() + valueA.size() != nameB.size() + valueB.size())
            return false;
        // The split between name and value does not count: {"a:b", "c"} equals {"a", "b:c"}, as
        // both give "a:b:c".
        if (nameA + ':' + valueA != nameB + ':' + valueB)
            return false;
    }
    return true;
}

} // namespace stayvant
