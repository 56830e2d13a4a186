#pragma once

#include "Core/Engine/ModelValues.h"

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace stayvant {

// What the settings tabs show, decided apart from the views: the rows of each picker, the listener's
// text, the terminal commands and the version line, in the interface language. Pure.
namespace SettingsPresentation {

// What a picker row stands for: a number, a flag or a stored name.
using ChoiceValue = std::variant<int, bool, std::string>;

// One row of a picker: the value it stands for and its label.
struct Choice
{
    ChoiceValue value;
    std::string label;
    friend bool operator==(const Choice &, const Choice &) = default;
};

std::vector<Choice> placementChoices();
std::vector<Choice> batteryPolicyChoices();
std::vector<Choice> thresholdChoices();
std::vector<Choice> idleTimeoutChoices();
std::vector<Choice> toolCeilingChoices();
std::vector<Choice> permissionChoices();

// The row showing the value; none for a value the picker does not offer.
std::optional<std::size_t> selection(const std::vector<Choice> &choices, const ChoiceValue &value);

// The listener's state for the Verification tab: the loopback address while listening (not
// localized), else why it does not listen.
std::string listenerText(const ListenerStatus &status, bool shellFunctionManaged);

// The start and stop commands through the listener, while it listens.
struct TerminalCommands
{
    std::string start;
    std::string stop;
    friend bool operator==(const TerminalCommands &, const TerminalCommands &) = default;
};
std::optional<TerminalCommands> terminalCommands(const ListenerStatus &status);

// "Version 1.2 (345)", a question mark for what is missing.
std::string versionLine(std::optional<std::string_view> version, std::optional<std::string_view> build);

} // namespace SettingsPresentation

} // namespace stayvant
