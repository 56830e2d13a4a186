#pragma once

namespace stayvant {

// The tabs of the settings window, in the order they are shown.
enum class SettingsTab { general, integrations, verification, about };

} // namespace stayvant
