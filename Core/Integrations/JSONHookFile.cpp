/*
 * Turns the bytes of a JSON hook file into new bytes with our hooks installed or removed, reports
 * which hooks are present, and builds the preview text, all in memory. Editing and inspecting
 * start alike: rootObject parses, hooksObject picks out the event table, and an error from either
 * ends the call. edit then filters the entry lists through keepEntries, adds what is missing and
 * hands the old and new trees to render. One set of events already served goes through all
 * keepEntries calls of an edit, which limits ours to one per event across the file.
 */
#include "Core/Integrations/JSONHookFile.h"

#include "Core/Listener/HookRoute.h"
#include "Core/Integrations/UTF8Text.h"

#include <algorithm>

namespace stayvant::JSONHookFile {

namespace {

bool isBlank(std::string_view bytes)
{
    return bytes.find_first_not_of(" \t\n\r") == std::string_view::npos;
}

// A hook entry as we write it; the grouped layout names its type.
JSONValue newEntry(Layout layout, const Hooks &hooks, std::uint16_t port, const HookEvent &event)
{
    JSONValue::Members members;
    if (layout == Layout::grouped)
        members.emplace_back("type", JSONValue::string("command"));
    members.emplace_back("command", JSONValue::string(HookCommand::command(port, hooks.source, event.name)));
    members.emplace_back("timeout", JSONValue::number(std::string(HookCommand::timeoutSeconds(event.name))));
    return JSONValue::object(std::move(members));
}

// What one event gets: an entry, or in the grouped layout a group holding one entry.
JSONValue newItem(Layout layout, const Hooks &hooks, std::uint16_t port, const HookEvent &event)
{
    if (layout == Layout::cursor)
        return newEntry(layout, hooks, port, event);
    JSONValue::Members group;
    if (event.matcher)
        group.emplace_back("matcher", JSONValue::string(std::string(*event.matcher)));
    group.emplace_back("hooks", JSONValue::array({newEntry(layout, hooks, port, event)}));
    return JSONValue::object(std::move(group));
}

// The item joins the list of the first member of that name, or becomes a member of its own.
void appendToMember(JSONValue::Members &members, std::string_view name, JSONValue item)
{
    // The first member of that name decides. edit has already refused an event whose value is not
    // a list, so when it calls this, a new member is added only if the name is absent.
    const auto member = std::ranges::find_if(members, [&](const JSONMember &m) { return m.key == name; });
    if (member != members.end()) {
        if (JSONValue::Elements *list = member->value.arrayValue()) {
            list->push_back(std::move(item));
            return;
        }
    }
    members.emplace_back(std::string(name), JSONValue::array({std::move(item)}));
}

template<typename T>
bool failed(const std::variant<T, HookFormatError> &result)
{
    return std::holds_alternative<HookFormatError>(result);
}

} // namespace

bool Hooks::isEvent(std::string_view name) const
{
    return std::ranges::any_of(events, [&](const HookEvent &event) { return event.name == name; });
}

bool Hooks::isCurrent(std::string_view command, std::string_view event) const
{
    // The path alone decides, so a command of ours for an older port still counts, and keepEntries
    // then rewrites it.
    return HookCommand::path(command) == HookRoute::path(source, event);
}

// The view points into the entry's own string, so it holds only while that entry lives and is not
// changed. A missing command, or one that is not a string, makes the entry foreign.
std::optional<std::string_view> Hooks::ourCommand(const JSONValue &entry)
{
    const JSONValue *command = entry["command"];
    if (!command)
        return std::nullopt;
    const std::optional<std::string_view> text = command->stringValue();
    if (!text || !HookCommand::isOurs(*text))
        return std::nullopt;
    return text;
}

std::variant<JSONValue, HookFormatError> rootObject(std::optional<std::string_view> bytes)
{
    if (!bytes || isBlank(*bytes))
        return JSONValue::object();
    auto parsed = JSONValue::parse(*bytes);
    if (const auto *error = std::get_if<JSONParseError>(&parsed))
        return HookFormatError::fromParseError(*error, *bytes);
    JSONValue &root = std::get<JSONValue>(parsed);
    if (!root.isObject())
        return HookFormatError::unexpectedStructure("the top level is not an object");
    return std::move(root);
}

std::variant<JSONValue, HookFormatError> hooksObject(const JSONValue &root)
{
    // If the key occurs twice, this reads the last one, the same one that assign replaces in edit.
    // The caller gets a copy, so the root stays as parsed.
    const JSONValue *hooks = root["hooks"];
    if (!hooks)
        return JSONValue::object();
    if (!hooks->isObject())
        return HookFormatError::unexpectedStructure("\"hooks\" is not an object");
    return *hooks;
}

std::optional<KeptEntries> keepEntries(const JSONValue::Elements &entries, std::string_view event,
                                       std::optional<std::uint16_t> port,
                                       std::set<std::string, std::less<>> &seen, const Hooks &hooks)
{
    KeptEntries kept;
    // A list that was empty before is not ours to delete, so it gives an empty result instead of
    // none.
    if (entries.empty())
        return kept;
    bool dropped = false;
    for (const JSONValue &entry : entries) {
        const std::optional<std::string_view> command = Hooks::ourCommand(entry);
        if (!command) {
            kept.entries.push_back(entry);
            continue;
        }
        // Ours goes when removing, when the event is not one we handle, when its command posts
        // elsewhere, or when an earlier entry already serves the event. Installing for port 5001
        // over two current entries for 5000 rewrites the first and drops the second.
        if (!port || !hooks.isEvent(event) || !hooks.isCurrent(*command, event) || seen.contains(event)) {
            dropped = true;
            continue;
        }
        seen.emplace(event);
        kept.keptOurs = true;
        const std::string wanted = HookCommand::command(*port, hooks.source, event);
        // command is a view into entry, so the change is made on a copy. Other members, such as a
        // timeout, stay, and an entry that already matches is left equal, which lets render see
        // that nothing changed.
        JSONValue rewritten = entry;
        if (*command != wanted)
            rewritten.assign("command", JSONValue::string(wanted));
        kept.entries.push_back(std::move(rewritten));
    }
    // None is returned only if dropping ours emptied the list; the caller then drops the group or
    // event that held it.
    if (dropped && kept.entries.empty())
        return std::nullopt;
    return kept;
}

std::string indent(std::optional<std::string_view> bytes)
{
    static constexpr std::string_view fallback = "  ";
    if (!bytes || !UTF8Text::isValid(*bytes))
        return std::string(fallback);
    // Lines end at a line feed that does not follow a carriage return: a CRLF pair is one
    // character, so a CRLF file reads as a single line.
    const std::string_view text = *bytes;
    // Empty lines do not count as the first line. If the first line is an opening brace and the
    // second is four spaces and a key, the first is passed over and the second gives four spaces.
    bool first = true;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = start;
        while (end < text.size() && !(text[end] == '\n' && (end == 0 || text[end - 1] != '\r')))
            ++end;
        const std::string_view line = text.substr(start, end - start);
        if (!line.empty()) {
            if (!first) {
                // A line of nothing but blanks has no other character to find, and min turns that
                // npos into the line's length.
                const std::size_t run = std::min(line.find_first_not_of(" \t"), line.size());
                if (run > 0)
                    return std::string(line.substr(0, run));
            }
            first = false;
        }
        start = end + 1;
    }
    return std::string(fallback);
}

std::string render(const JSONValue &root, const JSONValue &old, std::optional<std::string_view> bytes)
{
    // Returning the bytes keeps the user's own formatting when the edit made no difference.
    // Without a file there is nothing to return, so removing from a missing file still yields an
    // empty object as text.
    if (bytes && root == old)
        return std::string(*bytes);
    return root.serialized(indent(bytes));
}

HookFileResult edit(Layout layout, const Hooks &hooks, std::optional<std::uint16_t> port,
                    std::optional<std::string_view> bytes)
{
    auto rootResult = rootObject(bytes);
    if (failed(rootResult))
        return std::get<HookFormatError>(std::move(rootResult));
    const JSONValue &old = std::get<JSONValue>(rootResult);
    auto hooksResult = hooksObject(old);
    if (failed(hooksResult))
        return std::get<HookFormatError>(std::move(hooksResult));
    const JSONValue::Members &oldMembers = *std::get<JSONValue>(hooksResult).members();

    std::set<std::string, std::less<>> seen;
    std::set<std::string, std::less<>> present;
    JSONValue::Members members;
    for (const JSONMember &member : oldMembers) {
        const std::string &event = member.key;
        const JSONValue::Elements *list = member.value.arrayValue();
        // Under an event of ours a value that is not a list stops the edit, for removal as well as
        // install; under other names it is carried over.
        if (!list) {
            if (hooks.isEvent(event))
                return HookFormatError::unexpectedStructure("\"hooks." + event + "\" is not a list");
            members.push_back(member);
            continue;
        }
        if (list->empty()) {
            members.push_back(member);
            continue;
        }
        if (layout == Layout::cursor) {
            std::optional<KeptEntries> kept = keepEntries(*list, event, port, seen, hooks);
            if (!kept)
                continue;
            if (kept->keptOurs)
                present.insert(event);
            members.emplace_back(event, JSONValue::array(std::move(kept->entries)));
            continue;
        }
        JSONValue::Elements groups;
        bool dropped = false;
        for (const JSONValue &group : *list) {
            const JSONValue *entries = group["hooks"];
            if (!entries || !entries->arrayValue()) {
                groups.push_back(group);
                continue;
            }
            std::optional<KeptEntries> kept = keepEntries(*entries->arrayValue(), event, port, seen, hooks);
            // Only entries of ours were in it, so the group goes, matcher included.
            if (!kept) {
                dropped = true;
                continue;
            }
            if (kept->keptOurs)
                present.insert(event);
            JSONValue changed = group;
            changed.assign("hooks", JSONValue::array(std::move(kept->entries)));
            groups.push_back(std::move(changed));
        }
        if (dropped && groups.empty())
            continue;
        members.emplace_back(event, JSONValue::array(std::move(groups)));
    }

    if (port) {
        for (const HookEvent &event : hooks.events) {
            if (!present.contains(event.name))
                appendToMember(members, event.name, newItem(layout, hooks, *port, event));
        }
    }

    JSONValue root = old;
    // An existing version is left alone whatever its value; a new one goes to the front, and
    // removal never adds it.
    if (layout == Layout::cursor && port && !root["version"]) {
        root.members()->insert(root.members()->begin(), JSONMember("version", JSONValue::number("1")));
    }
    // Must be computed before members is moved away. Removing the last hooks deletes the whole
    // hooks member in the grouped layout but leaves an empty object in the cursor one. An object
    // that was already empty stays, and removing from a file without hooks does not add an empty
    // one.
    const bool emptiedByRemove = !port && members.empty() && !oldMembers.empty();
    if (emptiedByRemove && layout == Layout::grouped)
        root.assign("hooks", std::nullopt);
    else if (root["hooks"] || !members.empty())
        root.assign("hooks", JSONValue::object(std::move(members)));
    return render(root, old, bytes);
}

HookInspectionResult inspect(Layout layout, const Hooks &hooks, std::optional<std::string_view> disableKey,
                             std::optional<std::string_view> bytes)
{
    auto rootResult = rootObject(bytes);
    if (failed(rootResult))
        return std::get<HookFormatError>(std::move(rootResult));
    auto hooksResult = hooksObject(std::get<JSONValue>(rootResult));
    if (failed(hooksResult))
        return std::get<HookFormatError>(std::move(hooksResult));

    HookInspection inspection;
    if (disableKey) {
        const JSONValue *value = std::get<JSONValue>(rootResult)[*disableKey];
        inspection.hooksDisabledInAgent = value && *value == JSONValue::boolean(true);
    }
    // Entries of ours that post to another event or source are not counted. If no port can be read
    // from the command, the event still counts but adds no port; hooks for different ports all
    // show up in ports.
    auto count = [&](const JSONValue &entry, const std::string &event) {
        const std::optional<std::string_view> command = Hooks::ourCommand(entry);
        if (!command || !hooks.isCurrent(*command, event))
            return;
        inspection.installedEvents.insert(event);
        if (const std::optional<std::uint16_t> port = HookCommand::port(*command))
            inspection.ports.insert(*port);
    };
    for (const JSONMember &member : *std::get<JSONValue>(hooksResult).members()) {
        const JSONValue::Elements *list = member.value.arrayValue();
        // Unlike edit, inspecting passes over a value that is not a list instead of failing.
        if (!list)
            continue;
        for (const JSONValue &item : *list) {
            if (layout == Layout::cursor) {
                count(item, member.key);
                continue;
            }
            const JSONValue *entries = item["hooks"];
            if (!entries || !entries->arrayValue())
                continue;
            for (const JSONValue &entry : *entries->arrayValue())
                count(entry, member.key);
        }
    }
    return inspection;
}

std::string addedText(Layout layout, const Hooks &hooks, std::uint16_t port)
{
    JSONValue::Members members;
    for (const HookEvent &event : hooks.events)
        members.emplace_back(std::string(event.name),
                             JSONValue::array({newItem(layout, hooks, port, event)}));
    // The preview uses two spaces whatever the file's own indent, and the line feed that
    // serialized adds at the end is trimmed. The result is a fragment without the outer braces.
    std::string text = JSONValue::object(std::move(members)).serialized("  ");
    const std::size_t first = text.find_first_not_of("\r\n");
    const std::size_t last = text.find_last_not_of("\r\n");
    text = first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
    return "\"hooks\": " + text;
}

} // namespace stayvant::JSONHookFile
