#pragma once

#include <filesystem>

namespace stayvant {

inline constexpr auto sysfsThermalRoot = "/sys/class/thermal";

// Whether the machine is hot: the stand-in for the platform's "serious or critical" thermal state.
class ThermalZones
{
public:
    virtual ~ThermalZones() = default;

    virtual bool isHot() = 0;
};

// The kernel's thermal zones: hot when an enabled zone's temperature reaches one of its passive,
// hot or critical trip points. Trip points at or below 0 (unset) and zones that cannot be read are
// skipped; "active" trips only start fans.
class SysfsThermalZones final : public ThermalZones
{
public:
    explicit SysfsThermalZones(std::filesystem::path root = sysfsThermalRoot);

    bool isHot() override;

private:
    std::filesystem::path m_root;
};

class FakeThermalZones : public ThermalZones
{
public:
    bool isHot() override { return hot; }

    bool hot = false;
};

} // namespace stayvant
