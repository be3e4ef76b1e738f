// The vocabulary mapping between AT-SPI2 and the accessibility model the
// bridge's logic speaks: roles and subroles, what an element's value is,
// action names, and menu-item key bindings. Pure functions, no bus access.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace db::atspi {

// An element's role and subrole in the bridge's vocabulary ("AXButton", ...).
struct AXRoleName {
  std::string role;
  std::string subrole;  // empty: none
};

// What an element's "AXValue" reads from.
enum class ValueSource {
  Nothing,  // no value
  Checked,  // 1 or 0 from the checked state
  Number,   // the Value interface's current value
  Text,     // the Text interface's contents
  Name,     // the accessible name (labels, pop-up buttons)
  Secret,   // a masked text: no readable value
};

// The facts about an element that its mapping depends on.
struct Facts {
  uint32_t role = 0;           // AtspiRole
  uint32_t parentRole = 0;     // AtspiRole of the parent (0 when unknown)
  uint64_t states = 0;         // bit n set: AtspiStateType n
  std::vector<std::string> interfaces;  // short names: "Text", "Value", "Action", ...
  std::vector<std::string> actions;     // the toolkit's action names
};

// True when the state bit of AtspiStateType s is set.
bool hasState(uint64_t states, uint32_t s);
// The state bits of a GetState reply (two 32-bit words).
uint64_t stateBits(const std::vector<uint32_t>& words);
// True when the element offers the interface (short name, e.g. "Value").
bool hasInterface(const Facts& f, const std::string& shortName);

// The role and subrole of an element.
AXRoleName axRole(const Facts& f);
// True for AT-SPI roles that are top-level windows.
bool isWindowRole(uint32_t role);
// True for the role of an item that opens a submenu (GTK's "menu").
bool isSubmenuItem(uint32_t role, uint32_t parentRole);
// Where the element's value comes from.
ValueSource valueSource(const Facts& f);
// True when the title of the element is its name (labels and pop-up buttons
// show their name as their value instead).
bool nameIsTitle(const Facts& f);

// The bridge's action names of an element, in a fixed order.
std::vector<std::string> axActions(const Facts& f);
// The toolkit action index that performs a bridge action; nullopt when none.
std::optional<int> toolkitAction(const Facts& f, const std::string& axAction);

// A menu item's shortcut in the model's terms.
struct Shortcut {
  std::string cmdChar;           // the key ("S", "F5", "+"); empty when a glyph says it
  std::optional<int64_t> glyph;  // special keys: 2 tab, 11 return, 23 delete, 27 esc
  int64_t modifiers = 0;         // 8: no primary modifier, 2: alt, 1: shift
};
// The shortcut of a key binding ("n;<Alt>f:n;<Primary>n" or "Ctrl+Shift+N");
// nullopt when it has no accelerator.
std::optional<Shortcut> parseKeyBinding(const std::string& binding);

}  // namespace db::atspi
