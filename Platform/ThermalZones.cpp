/*
 * Walks the zones under the root and stops at the first hot one, comparing its temperature with
 * its trip points in the files' own unit.
 */
#include "Platform/ThermalZones.h"

#include "Platform/KernelFiles.h"

#include <optional>
#include <string>

namespace stayvant {

namespace fs = std::filesystem;

namespace {

using kernel::firstLine;
using kernel::integer;

bool isSafetyTrip(const std::string &type)
{
    return type == "passive" || type == "hot" || type == "critical";
}

bool zoneIsHot(const fs::path &zone)
{
    // A zone without a readable mode counts as enabled.
    if (firstLine(zone / "mode") == "disabled")
        return false;
    const auto temperature = integer(zone / "temp");
    if (!temperature)
        return false;
    // Trip points are numbered from 0 without gaps.
    for (int trip = 0;; ++trip) {
        const std::string prefix = "trip_point_" + std::to_string(trip);
        const auto type = firstLine(zone / (prefix + "_type"));
        // The first missing type ends the list of trips.
        if (!type)
            return false;
        if (!isSafetyTrip(*type))
            continue;
        const auto limit = integer(zone / (prefix + "_temp"));
        // With 95000 read, a passive trip at 90000 makes the zone hot.
        if (limit && *limit > 0 && *temperature >= *limit)
            return true;
    }
}

} // namespace

SysfsThermalZones::SysfsThermalZones(fs::path root)
    : m_root(std::move(root))
{
}

bool SysfsThermalZones::isHot()
{
    std::error_code error;
    // An unreadable root ends the loop at once, and the answer is false.
    for (fs::directory_iterator it(m_root, error), end; !error && it != end; it.increment(error)) {
        if (it->path().filename().string().rfind("thermal_zone", 0) == 0 && zoneIsHot(it->path()))
            return true;
    }
    return false;
}

} // namespace stayvant
