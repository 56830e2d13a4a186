#pragma once

#include "Core/Listener/HTTPMessage.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace stayvant {

// Turns the bytes of one connection into one request or one refusal. One parser per connection;
// feed() is not called again once it returned complete or failed.
class HTTPRequestParser
{
public:
    static constexpr std::size_t defaultMaxBodyBytes = 1'048'576;
    static constexpr std::size_t defaultMaxHeaderBytes = 16'384;
    // The interim answer to "Expect: 100-continue".
    static constexpr std::string_view continueResponse = "HTTP/1.1 100 Continue\r\n\r\n";

    struct Outcome
    {
        struct NeedMoreData
        {
            friend bool operator==(const NeedMoreData &, const NeedMoreData &) = default;
        };
        std::variant<NeedMoreData, HTTPRequest, HTTPStatus> value;

        static Outcome complete(HTTPRequest request) { return {std::move(request)}; }
        static Outcome failed(HTTPStatus status) { return {status}; }
        static Outcome needMoreData() { return {NeedMoreData{}}; }

        bool isNeedMoreData() const { return std::holds_alternative<NeedMoreData>(value); }
        // The complete request, else null.
        HTTPRequest *request() { return std::get_if<HTTPRequest>(&value); }
        const HTTPRequest *request() const { return std::get_if<HTTPRequest>(&value); }
        // The refusal, else none.
        std::optional<HTTPStatus> failure() const
        {
            if (auto status = std::get_if<HTTPStatus>(&value))
                return *status;
            return std::nullopt;
        }

        friend bool operator==(const Outcome &, const Outcome &) = default;
    };

    explicit HTTPRequestParser(std::size_t maxBodyBytes = defaultMaxBodyBytes,
                               std::size_t maxHeaderBytes = defaultMaxHeaderBytes);

    std::size_t maxBodyBytes() const { return m_maxBodyBytes; }
    std::size_t maxHeaderBytes() const { return m_maxHeaderBytes; }

    Outcome feed(std::string_view chunk);

    // The head asked for "100-continue", no interim answer went out yet and no body byte arrived.
    bool wantsContinue() const;
    void continueSent() { m_continueHandled = true; }

private:
    struct Head
    {
        std::string method;
        std::string path;
        std::uint64_t contentLength = 0;
        bool expectsContinue = false;
        std::map<std::string, std::string> headers;
    };

    std::variant<Head, HTTPStatus> parseHead(std::string_view head) const;

    std::size_t m_maxBodyBytes;
    std::size_t m_maxHeaderBytes;
    std::string m_buffer;
    std::optional<Head> m_head;
    std::size_t m_headerEnd = 0;
    // Where the blank-line search resumes: nothing before it can start the four bytes.
    std::size_t m_searchFrom = 0;
    bool m_continueHandled = false;
};

} // namespace stayvant
