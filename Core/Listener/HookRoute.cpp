/*
 * Converts between request paths and hook routes, checking the shape of a path first, then its
 * source, then the event in that source's catalogue.
 */
#include "Core/Listener/HookRoute.h"

#include "Core/Engine/HookCatalog.h"

namespace stayvant {

std::optional<HookRoute> HookRoute::fromPath(std::string_view path)
{
    // A query is refused rather than stripped.
    if (!path.starts_with(prefix) || path.find('?') != std::string_view::npos)
        return std::nullopt;
    const std::string_view rest = path.substr(prefix.size());
    const std::size_t slash = rest.find('/');
    // After the prefix, "a/b" goes on to the lookups, while "a" and "a/b/c" are refused.
    if (slash == std::string_view::npos || rest.find('/', slash + 1) != std::string_view::npos)
        return std::nullopt;
    const auto source = SignalSource::fromPathComponent(rest.substr(0, slash));
    if (!source)
        return std::nullopt;
    const std::string_view event = rest.substr(slash + 1);
    const auto kind = HookCatalog::kind(event, *source);
    if (!kind)
        return std::nullopt;
    return HookRoute{*source, std::string(event), *kind};
}

// fromPath() can read the result back only if the event holds no "/" or "?".
std::string HookRoute::path(SignalSource source, std::string_view event)
{
    std::string path(prefix);
    path += source.pathComponent();
    path += '/';
    path += event;
    return path;
}

} // namespace stayvant
