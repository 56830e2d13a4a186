#include "Platform/SysfsPowerSupply.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <string>
#include <system_error>

namespace stayvant {

namespace fs = std::filesystem;

namespace {

// The first line of an attribute file, or none when it cannot be read.
std::optional<std::string> attribute(const fs::path &supply, const char *name)
{
    std::ifstream file(supply / name);
    std::string line;
    if (!file || !std::getline(file, line))
        return std::nullopt;
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r'))
        line.pop_back();
    return line;
}

std::optional<double> integerAttribute(const fs::path &supply, const char *name)
{
    const auto text = attribute(supply, name);
    if (!text)
        return std::nullopt;
    long long value = 0;
    const char *end = text->data() + text->size();
    auto [next, error] = std::from_chars(text->data(), end, value);
    if (error != std::errc() || next != end)
        return std::nullopt;
    return double(value);
}

bool isLinePower(const std::string &type)
{
    return type == "Mains" || type.rfind("USB", 0) == 0 || type == "Wireless";
}

} // namespace

SysfsPowerSupply::SysfsPowerSupply(fs::path root)
    : m_root(std::move(root))
{
}

std::optional<PowerSupplyReading> SysfsPowerSupply::read()
{
    std::error_code error;
    std::vector<fs::path> supplies;
    for (fs::directory_iterator it(m_root, error), end; !error && it != end; it.increment(error))
        supplies.push_back(it->path());
    if (error)
        return std::nullopt;
    std::sort(supplies.begin(), supplies.end()); // the kernel's names, in a stable order

    PowerSupplyReading reading;
    bool hasLinePower = false;
    bool linePowerOnline = false;
    bool systemBatteryDischarging = false;
    bool hasSystemBattery = false;
    for (const fs::path &supply : supplies) {
        const std::string type = attribute(supply, "type").value_or("");
        if (isLinePower(type)) {
            hasLinePower = true;
            linePowerOnline = linePowerOnline || attribute(supply, "online") == "1";
            continue;
        }
        PowerSupplySource source;
        // Peripherals (mice, keyboards) report the scope "Device"; the machine's own have none or
        // "System". A UPS has its own type.
        source.internalBattery = type == "Battery" && attribute(supply, "scope").value_or("System") != "Device"
                                 && attribute(supply, "present") != "0";
        if (auto energy = integerAttribute(supply, "energy_now")) {
            source.current = energy;
            source.full = integerAttribute(supply, "energy_full");
        } else {
            source.current = integerAttribute(supply, "charge_now");
            source.full = integerAttribute(supply, "charge_full");
        }
        if (source.internalBattery) {
            hasSystemBattery = true;
            systemBatteryDischarging = systemBatteryDischarging || attribute(supply, "status") == "Discharging";
        }
        reading.sources.push_back(source);
    }
    // Without any line-power supply listed, a discharging battery is the only sign.
    reading.onBattery = hasSystemBattery && (hasLinePower ? !linePowerOnline : systemBatteryDischarging);
    return reading;
}

} // namespace stayvant
