#pragma once

#include <string>
#include <string_view>

namespace stayvant {

// The launcher's actions in every interface language. The desktop entry is written in English;
// each "[Desktop Action <id>]" group's Name gets a Name[<locale>] line per language that has a
// table, from the catalogue text the action shows in the tray icon's menu.
namespace DesktopEntryTexts {

// The locale a desktop entry names the interface language by: "pt-BR" is "pt_BR".
std::string locale(std::string_view language);

// The entry with its actions' names translated. Throws std::invalid_argument for an action the
// catalogue has no text for, or whose Name is not that text's English: the launcher would
// otherwise show another wording than the menu.
std::string translated(std::string_view entry);

} // namespace DesktopEntryTexts

} // namespace stayvant
