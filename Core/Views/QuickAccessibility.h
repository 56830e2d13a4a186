#pragma once

namespace stayvant {

// Puts our accessibility interfaces for Qt Quick items and windows ahead of Qt Quick's own. They
// keep Qt's names, roles, texts, values and actions, and mend three states Qt Quick 6.4 reports
// wrongly: an item is focusable only when it can take the keyboard focus (a label is not), a
// disabled item is reported disabled and the change is announced, and a window's description is
// empty rather than its title again. Names and descriptions, windows' too, leave out the isolation
// marks and word joiners that are there for drawing. Idempotent; main thread. Costs nothing until an assistive
// technology asks Qt for the interfaces.
void installQuickAccessibility();

} // namespace stayvant
