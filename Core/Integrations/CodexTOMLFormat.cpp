#include "Core/Integrations/CodexTOMLFormat.h"

#include "Core/Integrations/PlainText.h"
#include "Core/Integrations/UTF8Text.h"
#include "Core/Listener/HookRoute.h"

#include <algorithm>
#include <array>
#include <set>

namespace stayvant {

namespace {

using Lines = std::vector<std::string>;

// Spaces and tabs: U+0009 and the Unicode space separators, in UTF-8.
constexpr std::array<std::string_view, 18> spaces{"\t",           " ",
                                                  "\xC2\xA0",     "\xE1\x9A\x80",
                                                  "\xE2\x80\x80", "\xE2\x80\x81",
                                                  "\xE2\x80\x82", "\xE2\x80\x83",
                                                  "\xE2\x80\x84", "\xE2\x80\x85",
                                                  "\xE2\x80\x86", "\xE2\x80\x87",
                                                  "\xE2\x80\x88", "\xE2\x80\x89",
                                                  "\xE2\x80\x8A", "\xE2\x80\xAF",
                                                  "\xE2\x81\x9F", "\xE3\x80\x80"};
// Line-break characters: U+000A to U+000D, U+0085, U+2028 and U+2029.
constexpr std::array<std::string_view, 7> lineBreaks{"\n",       "\v",           "\f",          "\r",
                                                     "\xC2\x85", "\xE2\x80\xA8", "\xE2\x80\xA9"};

template<std::size_t N>
std::size_t prefixIn(std::string_view text, const std::array<std::string_view, N> &set)
{
    for (std::string_view item : set) {
        if (text.starts_with(item))
            return item.size();
    }
    return 0;
}

template<std::size_t N>
std::size_t suffixIn(std::string_view text, const std::array<std::string_view, N> &set)
{
    for (std::string_view item : set) {
        if (text.ends_with(item))
            return item.size();
    }
    return 0;
}

// Without leading and trailing spaces and tabs; line breaks stay unless `breaksToo`.
std::string_view trimmed(std::string_view text, bool breaksToo = false)
{
    for (;;) {
        std::size_t n = prefixIn(text, spaces);
        if (n == 0 && breaksToo)
            n = prefixIn(text, lineBreaks);
        if (n == 0)
            break;
        text.remove_prefix(n);
    }
    for (;;) {
        std::size_t n = suffixIn(text, spaces);
        if (n == 0 && breaksToo)
            n = suffixIn(text, lineBreaks);
        if (n == 0)
            break;
        text.remove_suffix(n);
    }
    return text;
}

bool isBlank(std::string_view line)
{
    return trimmed(line).empty();
}

void dropTrailingBlanks(Lines &lines)
{
    while (!lines.empty() && isBlank(lines.back()))
        lines.pop_back();
}

Lines splitAtLineFeeds(std::string_view text)
{
    return PlainText::splitAtLineFeeds<std::string>(text);
}

// At every line-break character, for the readers that only look.
std::vector<std::string_view> splitAtLineBreaks(std::string_view text)
{
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        if (const std::size_t n = prefixIn(text.substr(at), lineBreaks)) {
            lines.push_back(text.substr(start, at - start));
            at += n;
            start = at;
        } else {
            ++at;
        }
    }
    lines.push_back(text.substr(start));
    return lines;
}

// A header's name without spaces and double quotes, so `[ hooks . "Stop" ]` reads as hooks.Stop.
std::string tableName(std::string_view text)
{
    std::string name;
    for (char c : text) {
        if (c != ' ' && c != '"')
            name += c;
    }
    return name;
}

// The text between `open` at the start and the first `close` after it; none without `close`.
std::optional<std::string> headerName(std::string_view line, std::string_view open, std::string_view close)
{
    const std::size_t end = line.find(close, open.size());
    if (end == std::string_view::npos)
        return std::nullopt;
    return tableName(line.substr(open.size(), end - open.size()));
}

bool namesHookTable(std::string_view name)
{
    return name.starts_with("hooks.") && !name.starts_with("hooks.state");
}

// A table name split at its dots, empty pieces dropped.
std::vector<std::string_view> namePieces(std::string_view name)
{
    std::vector<std::string_view> pieces;
    for (std::size_t start = 0; start <= name.size();) {
        const std::size_t dot = std::min(name.find('.', start), name.size());
        if (dot > start)
            pieces.push_back(name.substr(start, dot - start));
        start = dot + 1;
    }
    return pieces;
}

// The event E of an array-of-tables header [[hooks.E]] (group) or [[hooks.E.hooks]] (handler).
struct HookHeader
{
    std::string event;
    bool handler = false;
};

std::optional<HookHeader> hookHeader(std::string_view trimmedLine)
{
    if (!trimmedLine.starts_with("[["))
        return std::nullopt;
    const std::optional<std::string> name = headerName(trimmedLine, "[[", "]]");
    if (!name)
        return std::nullopt;
    const std::vector<std::string_view> pieces = namePieces(*name);
    if (pieces.size() == 2 && pieces[0] == "hooks")
        return HookHeader{std::string(pieces[1]), false};
    if (pieces.size() == 3 && pieces[0] == "hooks" && pieces[2] == "hooks")
        return HookHeader{std::string(pieces[1]), true};
    return std::nullopt;
}

// The trimmed text before the first "=" (the whole line without one).
std::string_view keyOf(std::string_view line)
{
    return trimmed(line.substr(0, line.find('=')));
}

bool matchesMarker(std::string_view line, std::string_view marker)
{
    return trimmed(line, true) == marker;
}

// The block of one marker pair: each end marker pairs with the nearest start marker before it, so
// an unpaired start marker never pulls the user's lines into a block.
std::optional<CodexTOMLFormat::BlockRange> pairedBlock(const Lines &lines, std::string_view start,
                                                       std::string_view end)
{
    std::optional<std::size_t> lastStart;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (matchesMarker(lines[i], start))
            lastStart = i;
        else if (lastStart && matchesMarker(lines[i], end))
            return CodexTOMLFormat::BlockRange{*lastStart, i};
    }
    return std::nullopt;
}

// The tables inside the block that are not our hook tables, each with its lines up to the next
// header, in file order and one empty line apart. Codex appends its trust records
// ([hooks.state."…"]) at the end of the file, which is inside our block when it ends the file; they
// are the user's and must survive our rewrites.
Lines tablesNotOurs(const Lines &lines, CodexTOMLFormat::BlockRange block)
{
    Lines theirs;
    bool inTheirs = false;
    for (std::size_t i = block.start + 1; i < block.end; ++i) {
        const std::string_view line = trimmed(lines[i]);
        if (line.starts_with('[')) {
            const std::optional<HookHeader> header = hookHeader(line);
            inTheirs = !header || header->event == "state";
            if (inTheirs) {
                dropTrailingBlanks(theirs);
                if (!theirs.empty())
                    theirs.emplace_back();
            }
        }
        if (inTheirs)
            theirs.push_back(lines[i]);
    }
    dropTrailingBlanks(theirs);
    return theirs;
}

// The first line after the block that is neither blank nor a comment is a key: written in place,
// the block's last table would take it.
bool keysFollow(const Lines &lines, CodexTOMLFormat::BlockRange block)
{
    for (std::size_t i = block.end + 1; i < lines.size(); ++i) {
        const std::string_view line = trimmed(lines[i], true);
        if (line.empty() || line.starts_with('#'))
            continue;
        return !line.starts_with('[');
    }
    return false;
}

// A line after the block with no table header between the two: the header it sits under is one of
// the block's, which goes away with the block.
bool underBlockTable(const Lines &lines, CodexTOMLFormat::BlockRange block, std::size_t line)
{
    if (line <= block.end)
        return false;
    for (std::size_t i = block.end + 1; i < line; ++i) {
        if (trimmed(lines[i], true).starts_with('['))
            return false;
    }
    return true;
}

// An event whose table hooks.E the user's text makes plain with an array below it
// ([[hooks.E.hooks]], or any other [[hooks.E.x]]) before a group [[hooks.E]]: a group of ours
// could not extend it then. ([hooks.E…] tables are refused as a layout of their own.)
bool hasHandlersWithoutGroup(const Lines &lines, std::optional<CodexTOMLFormat::BlockRange> block,
                             std::span<const HookEvent> events)
{
    std::set<std::string, std::less<>> groups;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (block && i >= block->start && i <= block->end)
            continue;
        const std::string_view line = trimmed(lines[i]);
        const std::optional<std::string> name =
            line.starts_with("[[") ? headerName(line, "[[", "]]") : std::nullopt;
        if (!name)
            continue;
        const std::vector<std::string_view> pieces = namePieces(*name);
        if (pieces.size() < 2 || pieces[0] != "hooks"
            || std::ranges::none_of(events, [&](const HookEvent &e) { return e.name == pieces[1]; }))
            continue;
        if (pieces.size() == 2)
            groups.insert(std::string(pieces[1]));
        else if (!groups.contains(pieces[1]))
            return true;
    }
    return false;
}

// Removes the block's lines and, when nothing of the user's takes their place, the empty line above.
void eraseBlock(Lines &lines, CodexTOMLFormat::BlockRange block, const Lines &replacement = {})
{
    std::size_t start = block.start;
    if (replacement.empty() && start > 0 && isBlank(lines[start - 1]))
        --start;
    lines.erase(lines.begin() + std::ptrdiff_t(start), lines.begin() + std::ptrdiff_t(block.end) + 1);
    lines.insert(lines.begin() + std::ptrdiff_t(start), replacement.begin(), replacement.end());
}

// The block at the end of the file, one empty line before it and a line break after it.
void appendBlock(Lines &lines, const Lines &block)
{
    dropTrailingBlanks(lines);
    if (!lines.empty())
        lines.emplace_back();
    lines.insert(lines.end(), block.begin(), block.end());
    lines.emplace_back();
}

std::string commandLine(std::uint16_t port, SignalSource source, std::string_view event)
{
    return "command = " + CodexTOMLFormat::quoted(HookCommand::command(port, source, event));
}

// The result when nothing changed is the caller's own bytes.
std::string unlessUnchanged(const std::string &result, const std::string &text,
                            std::optional<std::string_view> bytes)
{
    if (result == text)
        return std::string(bytes.value_or(std::string_view()));
    return result;
}

} // namespace

CodexTOMLFormat::CodexTOMLFormat(std::span<const HookEvent> hookEvents, SignalSource hookSource)
    : events(hookEvents)
    , source(hookSource)
{
}

CodexTOMLFormat::HookLayout CodexTOMLFormat::hookLayout(std::string_view text)
{
    HookLayout layout = HookLayout::noHooks;
    std::optional<std::string> table;
    for (std::string_view raw : splitAtLineBreaks(text)) {
        const std::string_view line = trimmed(raw);
        if (line.empty() || line.starts_with('#'))
            continue;
        if (line.starts_with("[[")) {
            table.reset();
            if (const auto name = headerName(line, "[[", "]]"); name && namesHookTable(*name))
                layout = HookLayout::arrayTables;
            continue;
        }
        if (line.starts_with('[')) {
            table = headerName(line, "[", "]");
            if (table && namesHookTable(*table))
                return HookLayout::inlineTables;
            continue;
        }
        const std::string_view key = keyOf(line);
        if (!table) {
            if (key == "hooks" || namesHookTable(key))
                return HookLayout::inlineTables;
        } else if (*table == "hooks") {
            if (key != "state" && !key.starts_with("state."))
                return HookLayout::inlineTables;
        }
    }
    return layout;
}

bool CodexTOMLFormat::hooksDisabled(std::string_view text)
{
    std::optional<std::string> table;
    for (std::string_view raw : splitAtLineBreaks(text)) {
        const std::string_view line = trimmed(raw);
        if (line.starts_with('[')) {
            // An array-of-tables header keeps its second "[" and so never names a table below.
            table = headerName(line, "[", "]");
            continue;
        }
        std::string compact;
        for (char c : line) {
            if (c != ' ')
                compact += c;
        }
        if (table == "features") {
            if (compact.starts_with("hooks=false") || compact.starts_with("codex_hooks=false"))
                return true;
        } else if (!table && compact.starts_with("features.hooks=false")) {
            return true;
        }
    }
    return false;
}

std::optional<std::string> CodexTOMLFormat::commandValue(std::string_view trimmedLine)
{
    const std::size_t equals = trimmedLine.find('=');
    if (equals == std::string_view::npos)
        return std::nullopt;
    const std::string_view value = trimmed(trimmedLine.substr(equals + 1));
    if (value.empty() || (value.front() != '"' && value.front() != '\''))
        return std::nullopt;
    const std::size_t close = value.find(value.front(), 1);
    if (close == std::string_view::npos)
        return std::nullopt;
    return std::string(value.substr(1, close - 1));
}

std::vector<CodexTOMLFormat::CommandEntry>
CodexTOMLFormat::commandEntries(const std::vector<std::string> &lines)
{
    std::vector<CommandEntry> entries;
    std::optional<std::string> event;
    for (std::size_t index = 0; index < lines.size(); ++index) {
        const std::string_view line = trimmed(lines[index]);
        if (line.starts_with('[')) {
            event.reset();
            if (const std::optional<HookHeader> header = hookHeader(line); header && header->handler)
                event = header->event;
            continue;
        }
        // Exactly the key `command`: a neighbouring key such as command_windows is not ours to
        // rewrite, and rewriting it would give its table a second `command`.
        if (!event || keyOf(line) != "command")
            continue;
        if (std::optional<std::string> value = commandValue(line); value && HookCommand::isOurs(*value))
            entries.push_back({index, *event, std::move(*value)});
    }
    return entries;
}

std::optional<CodexTOMLFormat::BlockRange> CodexTOMLFormat::blockRange(const std::vector<std::string> &lines)
{
    if (auto block = pairedBlock(lines, startMarker, endMarker))
        return block;
    return pairedBlock(lines, legacyStartMarker, legacyEndMarker);
}

std::vector<std::string> CodexTOMLFormat::blockLines(std::span<const HookEvent> events, std::uint16_t port,
                                                     SignalSource source)
{
    Lines lines{std::string(startMarker)};
    bool first = true;
    for (const HookEvent &event : events) {
        if (!first)
            lines.emplace_back();
        first = false;
        const std::string name(event.name);
        lines.push_back("[[hooks." + name + "]]");
        if (event.matcher)
            lines.push_back("matcher = " + quoted(*event.matcher));
        lines.push_back("[[hooks." + name + ".hooks]]");
        lines.push_back("type = " + quoted("command"));
        lines.push_back(commandLine(port, source, event.name));
        lines.push_back("timeout = " + std::string(HookCommand::timeoutSeconds(event.name)));
    }
    lines.emplace_back(endMarker);
    return lines;
}

std::string CodexTOMLFormat::quoted(std::string_view text)
{
    std::string escaped;
    for (char c : text) {
        if (c == '\\')
            escaped += "\\\\";
        else if (c == '"')
            escaped += "\\\"";
        else
            escaped += c;
    }
    return "\"" + escaped + "\"";
}

HookInspectionResult CodexTOMLFormat::inspect(std::optional<std::string_view> bytes) const
{
    const std::string text = UTF8Text::repaired(bytes.value_or(std::string_view()));
    HookInspection inspection;
    inspection.hooksDisabledInAgent = hooksDisabled(text);
    for (const CommandEntry &entry : commandEntries(splitAtLineFeeds(text))) {
        if (HookCommand::path(entry.command) != HookRoute::path(source, entry.event))
            continue;
        inspection.installedEvents.insert(entry.event);
        if (const auto port = HookCommand::port(entry.command))
            inspection.ports.insert(*port);
    }
    return inspection;
}

HookFileResult CodexTOMLFormat::install(std::uint16_t port, std::optional<std::string_view> bytes) const
{
    const std::string text = UTF8Text::repaired(bytes.value_or(std::string_view()));
    if (hookLayout(text) == HookLayout::inlineTables)
        return HookFormatError::unexpectedStructure(std::string(inlineTablesText));

    Lines lines = splitAtLineFeeds(text);
    const std::optional<BlockRange> block = blockRange(lines);

    // Our commands outside the block stay where the user put them, pointed at the new port.
    std::set<std::string, std::less<>> keptInPlace;
    for (const CommandEntry &entry : commandEntries(lines)) {
        if (block && entry.line >= block->start && entry.line <= block->end)
            continue;
        // Its event was the block's table: left as it is, it does not install that event.
        if (block && underBlockTable(lines, *block, entry.line))
            continue;
        const auto event =
            std::ranges::find_if(events, [&](const HookEvent &e) { return e.name == entry.event; });
        if (event == events.end())
            continue;
        std::string &line = lines[entry.line];
        const std::size_t indent = std::min(line.find_first_not_of(" \t"), line.size());
        line = line.substr(0, indent) + commandLine(port, source, event->name);
        keptInPlace.insert(entry.event);
    }

    std::vector<HookEvent> blockEvents;
    std::ranges::copy_if(events, std::back_inserter(blockEvents),
                         [&](const HookEvent &event) { return !keptInPlace.contains(event.name); });
    if (hasHandlersWithoutGroup(lines, block, blockEvents))
        return HookFormatError::unexpectedStructure(std::string(handlersWithoutGroupText));
    Lines newBlock = blockLines(blockEvents, port, source);

    if (!block) {
        appendBlock(lines, newBlock);
    } else if (const Lines theirs = tablesNotOurs(lines, *block); !theirs.empty()) {
        // Their tables follow the end marker, and so do the user's keys that followed them before.
        newBlock.emplace_back();
        newBlock.insert(newBlock.end(), theirs.begin(), theirs.end());
        eraseBlock(lines, *block, newBlock);
    } else if (keysFollow(lines, *block)) {
        eraseBlock(lines, *block);
        appendBlock(lines, newBlock);
    } else {
        eraseBlock(lines, *block, newBlock);
    }
    return unlessUnchanged(PlainText::joined(lines), text, bytes);
}

HookFileResult CodexTOMLFormat::remove(std::optional<std::string_view> bytes) const
{
    const std::string text = UTF8Text::repaired(bytes.value_or(std::string_view()));
    Lines lines = splitAtLineFeeds(text);
    if (const std::optional<BlockRange> block = blockRange(lines))
        eraseBlock(lines, *block, tablesNotOurs(lines, *block));
    if (!commandEntries(lines).empty())
        return HookFormatError::unexpectedStructure(std::string(outsideBlockText));
    return unlessUnchanged(PlainText::joined(lines), text, bytes);
}

std::string CodexTOMLFormat::addedText(std::uint16_t port) const
{
    return PlainText::joined(blockLines(events, port, source));
}

bool operator==(const CodexTOMLFormat &a, const CodexTOMLFormat &b)
{
    return a.source == b.source && std::ranges::equal(a.events, b.events);
}

} // namespace stayvant
