/*
 * Covers both ends of a terminal hold: it writes the zsh function that posts holds and releases,
 * and it parses and applies those posts. Parsing yields an action with a checked id and a filtered
 * name; applying takes the map of holds by value and returns the changed map or a refusing status,
 * so the caller decides what to keep. The name filter admits the same characters as the pattern
 * inside the zsh function.
 */
#include "Core/Listener/TerminalEndpoint.h"

#include "Core/Listener/PayloadExtractor.h"

#include <nlohmann/json.hpp>
#include <unicode/brkiter.h>
#include <unicode/utext.h>

#include <memory>

namespace stayvant {

std::string_view rawValue(TerminalRequest::Action action)
{
    return action == TerminalRequest::Action::hold ? "hold" : "release";
}

std::optional<TerminalRequest::Action> terminalActionFromRawValue(std::string_view rawValue)
{
    if (rawValue == "hold")
        return TerminalRequest::Action::hold;
    if (rawValue == "release")
        return TerminalRequest::Action::release;
    return std::nullopt;
}

namespace TerminalEndpoint {

namespace {

constexpr std::size_t maxIDLength = 200;

constexpr bool isNameCharacter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_'
           || c == '+' || c == '-';
}

bool isASCII(std::string_view text)
{
    for (char c : text) {
        // The cast matters where char is signed: bytes from 0x80 up would be negative and pass the
        // comparison.
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    }
    return true;
}

} // namespace

Parsed parse(const HTTPRequest &request)
{
    const std::string_view path = request.path;
    if (!path.starts_with(prefix))
        return NotTerminal{};
    // The prefix ends in a slash, so what follows must be exactly the action word; "hold/" or an
    // empty rest gives 404.
    const auto action = terminalActionFromRawValue(path.substr(prefix.size()));
    if (!action)
        return HTTPStatus::notFound;
    if (request.method != "POST")
        return HTTPStatus::methodNotAllowed;
    // With exceptions switched off, malformed JSON comes back as a discarded value, which is not
    // an object and so ends in 400.
    const auto json = nlohmann::json::parse(request.body, nullptr, false);
    if (!json.is_object())
        return HTTPStatus::badRequest;
    auto id = json.find("id");
    if (id == json.end() || !id->is_string())
        return HTTPStatus::badRequest;
    // Printable ASCII only, so the byte count is the character count.
    const auto &idText = id->get_ref<const std::string &>();
    if (idText.empty() || idText.size() > maxIDLength || PayloadExtractor::containsControlOrNonASCII(idText))
        return HTTPStatus::badRequest;
    auto name = json.find("name");
    // Unlike the id, a missing or non-text name is tolerated and becomes the empty name.
    const bool nameIsText = name != json.end() && name->is_string();
    return TerminalRequest{*action, idText,
                           sanitizedName(nameIsText ? name->get_ref<const std::string &>() : "")};
}

std::variant<Holds, HTTPStatus> apply(const TerminalRequest &request, Holds holds, Date now)
{
    const std::string key = HoldKey::terminal(request.id);
    // Releasing an unknown id is no error: erase finds nothing and the holds return unchanged.
    if (request.action == TerminalRequest::Action::release) {
        holds.erase(key);
        return holds;
    }
    auto existing = holds.find(key);
    // The cap is checked for new keys only, so a command that already has an entry can renew while
    // 64 holds are running.
    if (existing == holds.end()) {
        std::size_t running = 0;
        for (const auto &[otherKey, hold] : holds) {
            // Entries of other origins, and terminal holds whose end is now or earlier, take up no
            // place under the cap.
            if (std::holds_alternative<ExternalHold::Terminal>(hold.origin) && hold.until > now)
                ++running;
        }
        if (running >= maxRunningHolds)
            return HTTPStatus::tooManyRequests;
    }
    // A renewal keeps its start, even after running out.
    const Date since = existing == holds.end() ? now : existing->second.since;
    // The lease counts from this request: a hold begun at second 0 and renewed at second 60 keeps
    // its start and ends at second 240.
    holds.insert_or_assign(
        key, ExternalHold{ExternalHold::Terminal{}, request.name, std::nullopt, since, now + lease});
    return holds;
}

std::string sanitizedName(std::string_view name)
{
    std::string kept;
    if (isASCII(name)) {
        // Every ASCII character is one scalar; the only pair (CR LF) is dropped either way.
        for (char c : name) {
            // The limit counts kept characters, so dropped ones do not use up any of the 40.
            if (kept.size() == maxNameLength)
                break;
            if (isNameCharacter(c))
                kept += c;
        }
        return kept;
    }
    // Compare whole characters, so "e" followed by a combining mark is dropped with its mark.
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UText, decltype(&utext_close)> text(
        utext_openUTF8(nullptr, name.data(), std::int64_t(name.size()), &status), &utext_close);
    // ICU calls do nothing once the status holds a failure, so a single check covers opening the
    // text and creating the iterator.
    std::unique_ptr<icu::BreakIterator> characters(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status))
        return kept;
    characters->setText(text.get(), status);
    if (U_FAILURE(status))
        return kept;
    std::int32_t start = characters->first();
    for (std::int32_t end = characters->next();
         end != icu::BreakIterator::DONE && kept.size() < maxNameLength;
         start = end, end = characters->next()) {
        // Boundaries are byte offsets into the UTF-8 text, so a length of 1 means a lone ASCII
        // character. An "e" with U+0301 spans three bytes and is skipped whole.
        if (end - start == 1 && isNameCharacter(name[std::size_t(start)]))
            kept += name[std::size_t(start)];
    }
    return kept;
}

// The generated function posts a hold, then starts a background loop that waits one beat, checks
// with kill -0 that the calling shell still lives, and posts again. The always block stops the
// loop and posts the release however the command ends. The id joins the shell's process id and two
// random numbers; the name is the last path component of the command, stripped of quotes and
// backslashes, so the JSON needs no escaping.
std::string shellFunction(std::uint16_t port)
{
    // The prefix loses its final slash because the script appends "/hold" and "/release" itself.
    const std::string url =
        "http://127.0.0.1:" + std::to_string(port) + std::string(prefix.substr(0, prefix.size() - 1));
    const std::string nameLength = std::to_string(maxNameLength);
    // The heartbeat interval in hundredths of a second, the unit of zselect -t.
    const std::string beat = std::to_string(int(renewal.count() * 100));
    // curl honours proxy variables even for 127.0.0.1, hence --noproxy.
    return "# Stayvant: keeps the computer awake while a command runs. Usage: stayvant cargo build\n"
           "stayvant() {\n"
           "  emulate -L zsh\n"
           "  zmodload -F zsh/zselect b:zselect\n"
           "  zmodload -F zsh/system p:sysparams\n"
           "  (( $# )) || { print -u2 \"usage: stayvant <command> [arguments]\"; return 2 }\n"
           "  local url="
           + url
           + " self=$sysparams[pid] name=${${1:t}//[^A-Za-z0-9._+-]/} beat\n"
             "  local -a post=(/usr/bin/curl -s --noproxy '*' -m 2 -o /dev/null -H 'Content-Type: "
             "application/json'\n"
             "    -d \"{\\\"id\\\":\\\"$self-$RANDOM$RANDOM\\\",\\\"name\\\":\\\"${name[1,"
           + nameLength
           + "]}\\\"}\")\n"
             "  $post $url/hold\n"
             "  { while zselect -t "
           + beat
           + "; kill -0 $self 2>/dev/null; do $post $url/hold; done } </dev/null >/dev/null 2>&1 &!\n"
             "  beat=$!\n"
             "  { \"$@\" } always { kill $beat 2>/dev/null; $post $url/release }\n"
             "}";
}

} // namespace TerminalEndpoint

} // namespace stayvant
