/*
 * Joins hook paths unescaped: cursor with "stop" gives "/vantorel/v1/cursor/stop".
 */
#include "Core/Engine/HookRoute.h"

namespace stayvant {

std::string HookRoute::path(SignalSource source, std::string_view event)
{
    std::string path(prefix);
    path += source.pathComponent();
    path += '/';
    path += event;
    return path;
}

} // namespace stayvant
