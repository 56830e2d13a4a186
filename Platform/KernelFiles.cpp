/*
 * Reads one-line kernel attributes as text or as a whole number, the number being parsed from the
 * trimmed first line.
 */
#include "Platform/KernelFiles.h"

#include <fstream>

namespace stayvant::kernel {

std::optional<std::string> firstLine(const std::filesystem::path &file)
{
    std::ifstream stream(file);
    std::string line;
    if (!stream || !std::getline(stream, line))
        return std::nullopt;
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r'))
        line.pop_back();
    return line;
}

std::optional<long long> integer(const std::filesystem::path &file)
{
    const auto text = firstLine(file);
    if (!text)
        return std::nullopt;
    long long value = 0;
    const char *end = text->data() + text->size();
    const auto [next, error] = std::from_chars(text->data(), end, value);
    // Parsing must reach the end: "42 kB" stops after 42 and gives none, as do an empty line and
    // an overflow.
    if (error != std::errc() || next != end)
        return std::nullopt;
    return value;
}

} // namespace stayvant::kernel
