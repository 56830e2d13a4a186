/*
 * Builds the shell command that hooks run and recognises such commands in text from a user's file.
 * The reading functions share match(), which finds the port digits and checks the route behind
 * them, so they agree on what counts as ours. The end of the file holds the completeness check of
 * an inspection and the constructors of format errors.
 */
#include "Core/Integrations/HookCommand.h"

#include "Core/Listener/HookRoute.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>

namespace stayvant {

namespace {

// Silent, one second at most, the hook's standard input as the JSON body. "--noproxy '*'" because
// curl honours proxy variables even for the loopback address.
constexpr std::string_view curlPrefix =
    "/usr/bin/curl -s -o /dev/null -m 1 --noproxy '*' -X POST --data-binary @- "
    "-H 'Content-Type: application/json' ";
constexpr std::string_view urlStart = "http://127.0.0.1:";
constexpr std::string_view tail = " || true";
// The single quotes keep the shell from eating the JSON's double quotes; the pipe gives curl the
// body it reads from standard input.
constexpr std::string_view verificationPayload = "echo '{\"session_id\":\"verification\"}' | ";

struct Match
{
    // Offsets into the whole command, so that parse() and path() can return views into the
    // caller's text.
    std::size_t digitsStart;
    std::size_t digitsEnd;
    std::uint16_t port;
};

std::optional<Match> match(std::string_view command)
{
    const std::size_t at = command.find(urlStart);
    if (at == std::string_view::npos)
        return std::nullopt;
    const std::size_t digitsStart = at + urlStart.size();
    std::size_t end = digitsStart;
    std::uint32_t value = 0;
    // Saturates just above the largest port, so a long run of digits cannot overflow.
    while (end < command.size() && command[end] >= '0' && command[end] <= '9') {
        // For "70000" the value goes 7, 70, 700, 7000 and then 65536 instead of 70000, which the
        // check below rejects. Leading zeros pass: "04100" gives port 4100, while parse() returns
        // the digits as written.
        value = std::min<std::uint32_t>(value * 10 + std::uint32_t(command[end] - '0'), 65536);
        ++end;
    }
    if (end == digitsStart || value > 65535)
        return std::nullopt;
    std::string_view rest = command.substr(end);
    if (!rest.starts_with(HookRoute::prefix))
        return std::nullopt;
    rest.remove_prefix(HookRoute::prefix.size());
    // The slug runs to the next slash, or to the end of the text when there is none. A loopback
    // URL with another route or an unknown slug is somebody else's and must not be edited or
    // removed.
    if (!SignalSource::knownSlugs().contains(rest.substr(0, rest.find('/'))))
        return std::nullopt;
    return Match{digitsStart, end, std::uint16_t(value)};
}

} // namespace

std::string HookCommand::command(std::uint16_t port, SignalSource source, std::string_view event)
{
    std::string text(curlPrefix);
    text += urlStart;
    text += std::to_string(port);
    text += HookRoute::path(source, event);
    text += tail;
    return text;
}

std::string HookCommand::verificationCommand(std::uint16_t port, bool start)
{
    return std::string(verificationPayload)
           + command(port, SignalSource::verification(), start ? "start" : "stop");
}

std::optional<std::string_view> HookCommand::parse(std::string_view command)
{
    const auto found = match(command);
    if (!found)
        return std::nullopt;
    return command.substr(found->digitsStart, found->digitsEnd - found->digitsStart);
}

std::optional<std::uint16_t> HookCommand::port(std::string_view command)
{
    const auto found = match(command);
    if (!found)
        return std::nullopt;
    return found->port;
}

std::optional<std::string_view> HookCommand::path(std::string_view command)
{
    const auto found = match(command);
    if (!found)
        return std::nullopt;
    const auto *bytes = reinterpret_cast<const std::uint8_t *>(command.data());
    std::size_t offset = found->digitsEnd;
    while (offset < command.size()) {
        std::int32_t length = 0;
        // A UTF-8 character has at most four bytes, so the window is enough for one and never
        // reaches past the end of the text.
        const auto window = std::int32_t(std::min<std::size_t>(command.size() - offset, 4));
        UChar32 scalar = 0;
        U8_NEXT(bytes + offset, length, window, scalar);
        // An ill-formed sequence gives a negative scalar and counts as part of the path; U8_NEXT
        // still advances, so the loop ends.
        if (scalar >= 0 && u_isUWhiteSpace(scalar))
            return command.substr(found->digitsEnd, offset - found->digitsEnd);
        offset += std::size_t(length);
    }
    return command.substr(found->digitsEnd);
}

bool HookInspection::isComplete(std::span<const HookEvent> events) const
{
    return std::all_of(events.begin(), events.end(),
                       [this](const HookEvent &event) { return installedEvents.contains(event.name); });
}

HookFormatError HookFormatError::invalidFile(std::string reason, std::optional<std::size_t> line)
{
    return HookFormatError{Kind::invalidFile, std::move(reason), line};
}

HookFormatError HookFormatError::unexpectedStructure(std::string text)
{
    return HookFormatError{Kind::unexpectedStructure, std::move(text), std::nullopt};
}

HookFormatError HookFormatError::fromParseError(const JSONParseError &error, std::string_view bytes)
{
    if (bytes.starts_with(JSONValue::byteOrderMark))
        bytes.remove_prefix(JSONValue::byteOrderMark.size());
    // The offset is clamped in case it lies past the end. For a brace, two line feeds and a space
    // before an error at offset 4, two line feeds are counted and the line is 3.
    const auto before = bytes.substr(0, std::min(error.offset, bytes.size()));
    const auto lineFeeds = std::size_t(std::count(before.begin(), before.end(), '\n'));
    return invalidFile(error.reason, 1 + lineFeeds);
}

} // namespace stayvant
