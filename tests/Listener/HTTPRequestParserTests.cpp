/*
 * Checks the incremental HTTP request parser, the status table and the bytes of responses. The
 * table of requests runs twice, once with the whole request in a single feed and once byte by
 * byte, so that the way the network splits the data does not change the outcome, except in rows
 * where a prefix already decides. Separate tests cover the head limit, a large body in parts and
 * the 100-continue exchange, since these depend on the order of calls on one parser. PrintTo makes
 * failed comparisons of outcomes readable.
 */
#include "Core/Listener/HTTPRequestParser.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace stayvant {
// Readable failures: the case and its payload.
void PrintTo(const HTTPRequestParser::Outcome &outcome, std::ostream *out)
{
    // GoogleTest finds this function by argument-dependent lookup, which is why it lives in the
    // namespace of the parser. The first two branches must come first: they leave only complete
    // outcomes for the last one, which dereferences the request without a check.
    if (outcome.isNeedMoreData()) {
        *out << "needMoreData";
    } else if (auto status = outcome.failure()) {
        *out << "failed " << rawValue(*status);
    } else {
        const HTTPRequest &request = *outcome.request();
        *out << "complete " << request.method << ' ' << request.path << " {";
        for (const auto &[name, value] : request.headers)
            *out << name << '=' << value << ';';
        *out << "} body(" << request.body.size() << ")=" << request.body;
    }
}
} // namespace stayvant

using namespace stayvant;
using Outcome = HTTPRequestParser::Outcome;

namespace {

// Uses a new parser for each call, so no bytes from an earlier case are left in its buffer.
Outcome feedWhole(std::string_view raw)
{
    HTTPRequestParser parser;
    return parser.feed(raw);
}

// Feeds one byte at a time and returns the first outcome that is not needMoreData, with the number of
// bytes fed by then.
std::pair<Outcome, std::size_t> feedBytewise(std::string_view raw)
{
    HTTPRequestParser parser;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        auto outcome = parser.feed(raw.substr(i, 1));
        if (!outcome.isNeedMoreData())
            return {std::move(outcome), i + 1};
    }
    // Reached when the input ends undecided. No row of the table expects needMoreData, so such a
    // request shows up as a failed comparison there.
    return {Outcome::needMoreData(), raw.size()};
}

// Builds the expected outcome of an accepted request. Header names must be given in lower case,
// because that is how the parser reports them.
Outcome complete(std::string method, std::string path, std::map<std::string, std::string> headers = {},
                 std::string body = {})
{
    return Outcome::complete(
        HTTPRequest{std::move(method), std::move(path), std::move(headers), std::move(body)});
}

struct Case
{
    const char *name;
    std::string raw;
    Outcome expected;
    // What one-byte feeds give before the last byte, where a prefix already decides (a body followed
    // by extra bytes, a buffer past the head limit). Otherwise they give `expected` on the last byte.
    std::optional<Outcome> earlierBytewise = std::nullopt;
};

// The request line with its line end and the header name with its colon and space take 23 bytes,
// so a size of 16384 is filled up with 16361 letters. The size leaves out the blank line that
// callers append. It must be at least 23, or the unsigned subtraction wraps round and append
// throws.
std::string headOfSize(std::size_t size)
{
    std::string head = "GET / HTTP/1.1\r\nX-Pad: ";
    head.append(size - head.size(), 'a');
    return head;
}

TEST(HTTPRequestParser, RequestsAndRefusals)
{
    // A row without a fourth value must be decided by its very last byte. Repeated lengths are
    // compared as numbers, so +2 and 2 agree while 5 and 6 conflict. Header lines are judged in
    // order: the bad length before the chunked encoding gives 400, not 501. A length of 1048577 is
    // one byte over the body limit and is refused from the head alone, with no body sent.
    const std::vector<Case> cases{
        {"request line only", "GET / HTTP/1.1\r\n\r\n", complete("GET", "/")},
        {"HTTP/1.0 and a query kept in the path", "DELETE /mcp?x=1 HTTP/1.0\r\n\r\n",
         complete("DELETE", "/mcp?x=1")},
        {"post with body, names lower-cased, last value wins",
         "POST /vantorel/v1/claude/Stop HTTP/1.1\r\nHost: 127.0.0.1:49137\r\nX-A: 1\r\nx-a: 2\r\n"
         "Content-Length: 5\r\n\r\nhello",
         complete("POST", "/vantorel/v1/claude/Stop",
                  {{"host", "127.0.0.1:49137"}, {"x-a", "2"}, {"content-length", "5"}}, "hello")},
        {"values trimmed of tabs and Unicode spaces, empty name allowed",
         "GET / HTTP/1.1\r\nX-Name:\t\u00a0 two words\u3000 \r\n: v\r\n\r\n",
         complete("GET", "/", {{"x-name", "two words"}, {"", "v"}})},
        {"plus sign and a repeated equal length",
         "POST / HTTP/1.1\r\nContent-Length: +2\r\ncontent-length: 2\r\n\r\nab",
         complete("POST", "/", {{"content-length", "2"}}, "ab")},
        {"post with zero length", "POST / HTTP/1.1\r\nContent-Length: 0\r\n\r\n",
         complete("POST", "/", {{"content-length", "0"}})},
        {"expect in mixed case", "POST / HTTP/1.1\r\nExpect: 100-Continue\r\nContent-Length: 1\r\n\r\nx",
         complete("POST", "/", {{"expect", "100-Continue"}, {"content-length", "1"}}, "x")},

        {"post without length", "POST / HTTP/1.1\r\nHost: x\r\n\r\n",
         Outcome::failed(HTTPStatus::lengthRequired)},
        {"conflicting lengths", "POST / HTTP/1.1\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\n",
         Outcome::failed(HTTPStatus::badRequest)},
        {"negative length", "POST / HTTP/1.1\r\nContent-Length: -1\r\n\r\n",
         Outcome::failed(HTTPStatus::badRequest)},
        {"length with letters", "POST / HTTP/1.1\r\nContent-Length: 5x\r\n\r\n",
         Outcome::failed(HTTPStatus::badRequest)},
        {"empty length", "POST / HTTP/1.1\r\nContent-Length:\r\n\r\n",
         Outcome::failed(HTTPStatus::badRequest)},
        {"length beyond 64 bits", "GET / HTTP/1.1\r\nContent-Length: 99999999999999999999\r\n\r\n",
         Outcome::failed(HTTPStatus::badRequest)},
        {"other expectation", "POST / HTTP/1.1\r\nExpect: 200-ok\r\nContent-Length: 0\r\n\r\n",
         Outcome::failed(HTTPStatus::badRequest)},
        {"transfer-encoding even with a length",
         "POST / HTTP/1.1\r\nContent-Length: 3\r\nTransfer-Encoding: identity\r\n\r\nabc",
         Outcome::failed(HTTPStatus::notImplemented), Outcome::failed(HTTPStatus::notImplemented)},
        {"first offending line decides",
         "POST / HTTP/1.1\r\nContent-Length: x\r\nTransfer-Encoding: chunked\r\n\r\n",
         Outcome::failed(HTTPStatus::badRequest)},
        {"body over the limit, any method", "GET / HTTP/1.1\r\nContent-Length: 1048577\r\n\r\n",
         Outcome::failed(HTTPStatus::payloadTooLarge)},
        {"lower-case method", "get / HTTP/1.1\r\n\r\n", Outcome::failed(HTTPStatus::badRequest)},
        {"doubled space", "GET  / HTTP/1.1\r\n\r\n", Outcome::failed(HTTPStatus::badRequest)},
        {"trailing space", "GET / HTTP/1.1 \r\n\r\n", Outcome::failed(HTTPStatus::badRequest)},
        {"HTTP/2", "GET / HTTP/2\r\n\r\n", Outcome::failed(HTTPStatus::badRequest)},
        {"asterisk path", "OPTIONS * HTTP/1.1\r\n\r\n", Outcome::failed(HTTPStatus::badRequest)},
        {"lone LF does not end a line", "GET / HTTP/1.1\nHost: x\r\n\r\n",
         Outcome::failed(HTTPStatus::badRequest)},
        {"header without colon", "GET / HTTP/1.1\r\nHost\r\n\r\n", Outcome::failed(HTTPStatus::badRequest)},
        {"head not UTF-8", "GET /\xC3\x28 HTTP/1.1\r\n\r\n", Outcome::failed(HTTPStatus::badRequest)},
        {"empty head", "\r\n\r\n", Outcome::failed(HTTPStatus::badRequest)},
        {"bytes after the body", "POST / HTTP/1.1\r\nContent-Length: 2\r\n\r\nabc",
         Outcome::failed(HTTPStatus::badRequest), complete("POST", "/", {{"content-length", "2"}}, "ab")},
        {"bytes after a bodiless request", "GET / HTTP/1.1\r\n\r\nGET / HTTP/1.1\r\n\r\n",
         Outcome::failed(HTTPStatus::badRequest), complete("GET", "/")},
        {"head of exactly the limit", headOfSize(16'384) + "\r\n\r\n",
         complete("GET", "/", {{"x-pad", std::string(16'384 - 23, 'a')}}),
         Outcome::failed(HTTPStatus::headersTooLarge)},
        {"head one byte over the limit", headOfSize(16'385) + "\r\n\r\n",
         Outcome::failed(HTTPStatus::headersTooLarge), Outcome::failed(HTTPStatus::headersTooLarge)},
    };
    for (const Case &c : cases) {
        // Names the row in each failure below, as those expectations carry no message of their
        // own.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(feedWhole(c.raw), c.expected);
        // A head of exactly 16384 bytes shows why the two ways can differ. Fed whole, its blank
        // line is found at once and the request is accepted. Fed singly, the buffer reaches 16385
        // bytes with the first carriage return, still without a blank line, and is refused.
        auto [outcome, fed] = feedBytewise(c.raw);
        if (c.earlierBytewise) {
            EXPECT_EQ(outcome, *c.earlierBytewise);
            // Guards the table itself: a fourth value belongs only in rows that are settled before
            // all bytes are in.
            EXPECT_LT(fed, c.raw.size());
        } else {
            EXPECT_EQ(outcome, c.expected);
            EXPECT_EQ(fed, c.raw.size());
        }
    }
}

TEST(HTTPRequestParser, HeadLimitAppliesBeforeTheBlankLineArrives)
{
    HTTPRequestParser parser;
    // 16384 bytes without a blank line are still within the limit, so the parser keeps waiting.
    EXPECT_TRUE(parser.feed(headOfSize(16'384)).isNeedMoreData());
    // The blank line would follow, but the buffer already passed the limit without one.
    EXPECT_EQ(parser.feed("\r"), Outcome::failed(HTTPStatus::headersTooLarge));
}

TEST(HTTPRequestParser, BodyInChunksCompletesOnTheLastOne)
{
    HTTPRequestParser parser;
    EXPECT_TRUE(parser.feed("POST /mcp HTTP/1.1\r\nContent-Length: 1048576\r\n\r\n").isNeedMoreData());
    // Four parts of 262144 bytes make exactly the announced 1048576, the largest body accepted, so
    // the first three must leave the parser waiting.
    const std::string part(262'144, 'x');
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(parser.feed(part).isNeedMoreData());
    auto outcome = parser.feed(part);
    // Ends the test if there is no request, since the next line dereferences it.
    ASSERT_TRUE(outcome.request());
    EXPECT_EQ(outcome.request()->body.size(), 1'048'576u);

    // Two of the four body bytes arrive with the head. The next feed brings three where two are
    // missing, and the request is refused rather than cut to its announced length.
    HTTPRequestParser oneTooMany;
    EXPECT_TRUE(oneTooMany.feed("POST / HTTP/1.1\r\nContent-Length: 4\r\n\r\nab").isNeedMoreData());
    EXPECT_EQ(oneTooMany.feed("cde"), Outcome::failed(HTTPStatus::badRequest));
}

TEST(HTTPRequestParser, ContinueIsWantedOnceAndOnlyBeforeTheBody)
{
    const std::string head = "POST / HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 5\r\n\r\n";

    HTTPRequestParser waiting;
    // Nothing has been read yet, so no expectation is known.
    EXPECT_FALSE(waiting.wantsContinue());
    EXPECT_TRUE(waiting.feed(head).isNeedMoreData());
    EXPECT_TRUE(waiting.wantsContinue());
    // The parser only reports that an interim answer is due. The caller sends it and says so here,
    // after which it is not wanted again.
    waiting.continueSent();
    EXPECT_FALSE(waiting.wantsContinue());
    EXPECT_EQ(waiting.feed("hello").request()->body, "hello");

    // Two body bytes in the same feed show that the client is not waiting for permission, so no
    // interim answer is due even though three bytes are still missing.
    HTTPRequestParser bodyStarted;
    EXPECT_TRUE(bodyStarted.feed(head + "he").isNeedMoreData());
    EXPECT_FALSE(bodyStarted.wantsContinue());

    // No interim answer is ever due for an empty body: the head alone completes it.
    HTTPRequestParser empty;
    EXPECT_TRUE(empty.feed("POST / HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 0\r\n\r\n").request());

    EXPECT_EQ(HTTPRequestParser::continueResponse, "HTTP/1.1 100 Continue\r\n\r\n");
    // The status line has 21 characters and the two line ends add four, so a terminating zero is
    // not counted and would not be sent.
    EXPECT_EQ(HTTPRequestParser::continueResponse.size(), 25u);
}

TEST(HTTPStatus, CodesAndReasons)
{
    const std::vector<std::pair<int, std::string_view>> table{{200, "OK"},
                                                              {202, "Accepted"},
                                                              {204, "No Content"},
                                                              {400, "Bad Request"},
                                                              {403, "Forbidden"},
                                                              {404, "Not Found"},
                                                              {405, "Method Not Allowed"},
                                                              {406, "Not Acceptable"},
                                                              {408, "Request Timeout"},
                                                              {411, "Length Required"},
                                                              {413, "Payload Too Large"},
                                                              {429, "Too Many Requests"},
                                                              {431, "Request Header Fields Too Large"},
                                                              {501, "Not Implemented"},
                                                              {503, "Service Unavailable"}};
    // Takes each code to its status and back, so a wrong number or a phrase swapped between two
    // statuses is caught.
    for (const auto &[code, reason] : table) {
        auto status = httpStatusFromRawValue(code);
        ASSERT_TRUE(status) << code;
        EXPECT_EQ(rawValue(*status), code);
        EXPECT_EQ(reasonPhrase(*status), reason);
    }
    // The last code is 65736. A conversion that narrowed it to 16 bits before looking it up would
    // take it for 200.
    for (int code : {0, 100, 201, 401, 500, 65'536 + 200})
        EXPECT_FALSE(httpStatusFromRawValue(code)) << code;
}

TEST(HTTPResponse, Bytes)
{
    // An answer without a body still states a length of 0 and carries no content type.
    EXPECT_EQ(responseBytes(HTTPStatus::noContent),
              "HTTP/1.1 204 No Content\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(responseBytes(HTTPStatus::requestTimeout),
              "HTTP/1.1 408 Request Timeout\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");

    // The content type goes ahead of the caller's own headers, and the length and connection lines
    // come last. The length of 2 is that of the body, {}.
    const auto response = HTTPResponse::json("{}", HTTPStatus::ok, {{"Mcp-Session-Id", "abc"}});
    EXPECT_EQ(response.bytes(), "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nMcp-Session-Id: abc\r\n"
                                "Content-Length: 2\r\nConnection: close\r\n\r\n{}");
    // The extra parentheses keep the macro from splitting the braced value at its commas.
    EXPECT_EQ(response,
              (HTTPResponse{
                  HTTPStatus::ok, {{"Content-Type", "application/json"}, {"Mcp-Session-Id", "abc"}}, "{}"}));
    // The order of headers is part of equality, because it shows in the bytes sent.
    EXPECT_NE(response,
              (HTTPResponse{
                  HTTPStatus::ok, {{"Mcp-Session-Id", "abc"}, {"Content-Type", "application/json"}}, "{}"}));
    EXPECT_NE(response, HTTPResponse::json("{}", HTTPStatus::accepted, {{"Mcp-Session-Id", "abc"}}));
}

} // namespace
