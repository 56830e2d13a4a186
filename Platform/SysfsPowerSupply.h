#pragma once

#include "Platform/PowerSupply.h"

#include <filesystem>

namespace stayvant {

inline constexpr auto sysfsPowerSupplyRoot = "/sys/class/power_supply";

// The power sources as the kernel lists them, for machines without UPower. The kernel sends no
// notifications we can use here: the state is read when asked.
class SysfsPowerSupply final : public PowerSupply
{
public:
    explicit SysfsPowerSupply(std::filesystem::path root = sysfsPowerSupplyRoot);

    std::optional<PowerSupplyReading> read() override;
    bool watch(std::function<void()>) override { return false; }

private:
    std::filesystem::path m_root;
};

} // namespace stayvant
