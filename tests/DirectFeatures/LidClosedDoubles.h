#pragma once

#include "DirectFeatures/LidClosedMode.h"
#include "Platform/LidHelperClient.h"
#include "Platform/ThermalZones.h"

#include <memory>

namespace stayvant::testing {

// Stand-ins for everything the lid-closed mode reaches; the test keeps them and answers for them.
struct LidClosedDoubles
{
    // Services over these doubles (made anew; the mode takes them).
    LidClosedServices services(UserDefaults &defaults)
    {
        LidClosedServices made;
        made.defaults = &defaults;
        auto clientObject = std::make_unique<FakeLidHelperClient>();
        client = clientObject.get();
        made.client = std::move(clientObject);
        auto registrationObject = std::make_unique<FakeLidHelperRegistration>();
        registration = registrationObject.get();
        registration->current = initialService;
        made.registration = std::move(registrationObject);
        auto thermalObject = std::make_unique<FakeThermalZones>();
        thermal = thermalObject.get();
        made.thermal = std::move(thermalObject);
        made.powerSource = [this] { return powerSource; };
        made.confirmEnable = [this] {
            ++warnings;
            return confirm;
        };
        return made;
    }

    LidHelperServiceStatus initialService = LidHelperServiceStatus::enabled;
    FakeLidHelperClient *client = nullptr;
    FakeLidHelperRegistration *registration = nullptr;
    FakeThermalZones *thermal = nullptr;
    PowerSourceState powerSource;
    bool confirm = true; // the user's answer to the warning
    int warnings = 0;
};

} // namespace stayvant::testing
