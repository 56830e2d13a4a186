#pragma once

#include "DirectFeatures/UpdateSignature.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace stayvant {

// The update feed: {"releases":[{"version","build","notes","files":[{"kind":"deb","arch","url",
// "size","sha256","signature"}]}]}. Only signed Debian packages of our architecture at https
// addresses are offered; a malformed or badly signed release or file is skipped, not the feed.
namespace UpdateFeed {

inline constexpr std::size_t maximumSize = 1024 * 1024;

struct Release
{
    UpdateStatement file; // kind, arch, version, build, size and sha256 of the package
    std::string url;
    std::optional<std::string> notes; // https only
};

// The usable releases of the document, in its order; none when it is not a feed at all.
std::optional<std::vector<Release>> parse(std::string_view document, std::string_view arch,
                                          std::string_view publicKey);

// The release with the highest build above ours and, when given, above the skipped one.
std::optional<Release> offer(const std::vector<Release> &releases, std::uint64_t ourBuild,
                             std::optional<std::uint64_t> skippedBuild = std::nullopt);

// This program's Debian architecture name (amd64, arm64, …).
std::string debianArchitecture();

bool isHttps(std::string_view url);

} // namespace UpdateFeed

} // namespace stayvant
