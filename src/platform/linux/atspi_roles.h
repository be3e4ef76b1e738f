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
  uint32_t role = 0;                    // AtspiRole
  uint32_t parentRole = 0;              // AtspiRole of the parent (0 when unknown)
  uint64_t states = 0;                  // bit n set: AtspiStateType n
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
// True for the roles of menu items (plain, check, radio, tear-off).
bool isMenuEntryRole(uint32_t role);
// True when the toolkit action (an index into f.actions) is "select" on an
// option not yet chosen (an item of a list or of a closed <select>): whether
// it worked shows only in the option's selected state afterwards.
bool choosesAnOption(const Facts& f, int action);
// True for the AT-SPI roles of an application's top-level objects that are
// windows: the window roles, and the plain top-level roles below.
bool isWindowRole(uint32_t role);
// True for the roles of a window whose top level is a plain widget (Qt gives
// a top-level QWidget the role filler): a window where the application's
// child, a group elsewhere.
bool isPlainTopLevelRole(uint32_t role);
// True for the role of an item that opens a submenu (GTK's "menu").
bool isSubmenuItem(uint32_t role, uint32_t parentRole);
// Where the element's value comes from.
ValueSource valueSource(const Facts& f);
// True for roles whose mapping reads the toolkit's action names (a toggle
// button's subrole, a menu entry's key binding): a walk reads their actions
// along; other elements' actions are read when a command asks for them.
bool roleNeedsActions(uint32_t role);
// True for roles that may show a placeholder (text fields, editable combo
// boxes, spin buttons): only these are asked for their attributes by a walk.
bool mayShowPlaceholder(uint32_t role);
// True when a child is left out of its parent's children: it is not showing
// and has no place on screen (GTK puts it at INT_MIN, Qt at an empty
// rectangle: another notebook or stack page, a hidden widget, a closed
// pop-over). Menus and their items stay
// while closed, so that menu paths reach them.
bool hiddenFromParent(const Facts& child, bool nowhere);
// True for a menu item (or a menu's separator) that is not showing: its menu
// is closed. Qt places those inside their menu as if it were open.
bool closedMenuEntry(const Facts& f);
// True for the extents (x, y, w, h) toolkits give what is not shown: GTK
// INT_MIN for x and y, Qt an empty rectangle at the origin.
bool placedNowhere(const std::vector<int32_t>& extents);
// True for extents with a negative width or height: the toolkit does not
// know where the object is (GTK 3 gives -1, -1, -1, -1 for a notebook tab
// that is not shown while its page is), which says nothing of its content.
bool unknownExtents(const std::vector<int32_t>& extents);
// True for a name a toolkit made up from the widget's type because nothing
// labels it (GTK 4 names such widgets "GtkSpinButton", "GtkDropDown"...).
bool madeUpName(const std::string& name);
// True when a toolkit reports positions relative to the window instead of
// the screen (GTK 4 on X11 cannot know where its windows are).
bool reportsWindowRelative(const std::string& toolkit, const std::string& version);
// True for the controls whose label child may repeat their name.
bool labelMayRepeat(uint32_t parentRole);
// True when a child is only the label of its parent control, saying the
// parent's name again (GTK 4 exposes the label inside a button, a check box,
// a menu item or a tab so).
bool repeatsItsParent(const Facts& parent, const std::string& parentName, const Facts& child,
                      const std::string& childName);
// True when the toolkit's applications answer Properties.GetAll. Qt 5 does
// not: it reads a second argument that GetAll has not, and crashes.
bool toolkitAnswersGetAll(const std::string& toolkit);
// True when Action.GetActions gives the toolkit's action names safely. Gecko
// answers each action string from one shared buffer, so the list it builds
// holds dangling text (libdbus finds invalid UTF-8 in it and aborts the
// browser); Chromium lists only localized names, all empty. Other toolkits
// are asked NActions and GetName one by one.
bool toolkitListsActionsSafely(const std::string& toolkit);
// True for browsers: they build the accessibility tree of a page only once
// an assistive technology reads theirs, some time after.
bool toolkitBuildsWebContentLazily(const std::string& toolkit);
// True for browsers: an object's name is already computed from its labels
// (aria-labelledby, a form field's label), so its relations add no label.
bool toolkitNamesByLabels(const std::string& toolkit);
// True for browsers: a child list holds only objects that exist, even below
// one that manages its descendants, so asking for it builds nothing.
bool toolkitListsChildrenCheaply(const std::string& toolkit);
// True when the toolkit's applications take a new client cheaply. Asking
// for the peer address makes the asker a client; at its first client
// Firefox's AT-SPI adaptor walks every object of every page into its cache,
// sending a signal for each, and answers nothing else meanwhile (1.2 s for a
// table of 10,000 rows).
bool toolkitTakesClientsCheaply(const std::string& toolkit);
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
