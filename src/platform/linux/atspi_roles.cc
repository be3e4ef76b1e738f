/*
 * Translates what an AT-SPI element reports about itself (role, states, interfaces, action names)
 * into the AX vocabulary of roles, subroles, actions, value sources and menu shortcuts. The
 * functions work only on the Facts record or plain values passed in and make no calls to the
 * accessibility bus. Apart from constant tables built on first use they share no state, so they
 * can be called in any order. Small role predicates at the top feed the larger decisions, which
 * keeps role, value and menu handling consistent. axActions and toolkitAction look names up in the
 * same tables: the first says which AX actions to offer, the second turns one back into an index
 * into the element's action list.
 */
#include "platform/linux/atspi_roles.h"

#include <atspi/atspi-constants.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <map>

namespace db::atspi {

namespace {

bool isOneOf(uint32_t r, std::initializer_list<uint32_t> roles) {
  return std::find(roles.begin(), roles.end(), r) != roles.end();
}

bool isMenuContainer(uint32_t r) { return isOneOf(r, {ATSPI_ROLE_MENU, ATSPI_ROLE_POPUP_MENU}); }

bool isCheckable(uint32_t r) {
  return isOneOf(r, {ATSPI_ROLE_CHECK_BOX, ATSPI_ROLE_RADIO_BUTTON, ATSPI_ROLE_TOGGLE_BUTTON});
}

bool isMenuEntry(uint32_t r) {
  return isOneOf(
      r, {ATSPI_ROLE_MENU_ITEM, ATSPI_ROLE_CHECK_MENU_ITEM, ATSPI_ROLE_RADIO_MENU_ITEM, ATSPI_ROLE_TEAROFF_MENU_ITEM});
}

bool isStaticText(uint32_t r) {
  return isOneOf(
      r, {ATSPI_ROLE_LABEL, ATSPI_ROLE_STATIC, ATSPI_ROLE_CAPTION, ATSPI_ROLE_ACCELERATOR_LABEL, ATSPI_ROLE_HEADING});
}

bool isTextField(uint32_t r) {
  return isOneOf(r, {ATSPI_ROLE_TEXT, ATSPI_ROLE_ENTRY, ATSPI_ROLE_PASSWORD_TEXT, ATSPI_ROLE_TERMINAL,
                     ATSPI_ROLE_PARAGRAPH, ATSPI_ROLE_EDITBAR, ATSPI_ROLE_AUTOCOMPLETE});
}

// Compares with exact case, unlike firstOf, so an action reported as "Toggle" does not match
// "toggle" here.
bool hasAction(const Facts& f, std::initializer_list<const char*> names) {
  for (auto& a : f.actions)
    for (const char* n : names)
      if (a == n) return true;
  return false;
}

// Toolkit action names that are an element's primary action, most specific
// first. Browsers name the default action of a web element after what it
// does ("check", "uncheck", "expand"...); Chromium calls it "doDefault" where
// nothing more specific fits, and a text inside a link "clickAncestor".
const std::vector<std::string>& pressNames() {
  // Entries must be lower case, because firstOf lowers only the element's side before comparing:
  // "doDefault" is found through "dodefault". The order is the order of preference.
  static const std::vector<std::string> names = {
      "click",  "press", "activate", "toggle", "jump",     "open",      "select",       "expand or contract",
      "switch", "check", "uncheck",  "expand", "collapse", "dodefault", "clickancestor"};
  return names;
}

const std::vector<std::string>& menuNames() {
  static const std::vector<std::string> names = {"showmenu", "show menu", "menu",
                                                 "popup",    "open menu", "showcontextmenu"};
  return names;
}

// Returns the index within f.actions of the best match, or nullopt when no name matches. The index
// refers to the list as the element gave it, so it is only meaningful while that list is
// unchanged.
std::optional<int> firstOf(const Facts& f, const std::vector<std::string>& names) {
  // The wanted names form the outer loop, so their order decides and not the element's. With
  // actions {"activate", "Click"} and pressNames the result is 1, since "click" is tried before
  // "activate".
  for (auto& n : names)
    for (size_t i = 0; i < f.actions.size(); ++i) {
      std::string a = f.actions[i];
      // The unsigned char parameter matters: std::tolower is undefined for negative values, which
      // plain char can hold for bytes of non-ASCII names.
      std::transform(a.begin(), a.end(), a.begin(), [](unsigned char c) { return std::tolower(c); });
      if (a == n) return static_cast<int>(i);
    }
  return std::nullopt;
}

}  // namespace

// The range test has to come first, because shifting a 64-bit value by 64 or more is undefined. A
// state number beyond the set simply counts as not set.
bool hasState(uint64_t states, uint32_t s) { return s < 64 && (states >> s) & 1; }

// Joins the state set, which arrives as 32-bit words with the low word first, so that state n ends
// up as bit n. State 33, for example, is bit 1 of words[1]. Missing words read as zero and words
// after the second are ignored.
uint64_t stateBits(const std::vector<uint32_t>& words) {
  uint64_t bits = 0;
  if (!words.empty()) bits |= words[0];
  // The cast must precede the shift; shifting a 32-bit value by 32 is undefined.
  if (words.size() > 1) bits |= static_cast<uint64_t>(words[1]) << 32;
  return bits;
}

bool hasInterface(const Facts& f, const std::string& shortName) {
  return std::find(f.interfaces.begin(), f.interfaces.end(), shortName) != f.interfaces.end();
}

bool isMenuEntryRole(uint32_t role) { return isMenuEntry(role); }

// True when running the action at this index would pick a menu entry or list item that is not
// selected yet. The index is the kind toolkitAction returns, and a negative or out-of-range one
// gives false.
bool choosesAnOption(const Facts& f, int action) {
  if (action < 0 || static_cast<size_t>(action) >= f.actions.size()) return false;
  std::string name = f.actions[static_cast<size_t>(action)];
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
  bool option = isMenuEntry(f.role) || isOneOf(f.role, {ATSPI_ROLE_LIST_ITEM});
  return name == "select" && option && !hasState(f.states, ATSPI_STATE_SELECTED);
}

// Tells for which roles the action names matter to the caller's decisions. Toggle buttons belong
// here because axRole chooses their subrole from the action names; it reads actions for no other
// role.
bool roleNeedsActions(uint32_t role) {
  return role == ATSPI_ROLE_TOGGLE_BUTTON || isMenuEntry(role) || isMenuContainer(role);
}

bool mayShowPlaceholder(uint32_t role) {
  return isTextField(role) || isOneOf(role, {ATSPI_ROLE_COMBO_BOX, ATSPI_ROLE_SPIN_BUTTON});
}

// Judges by role alone, so a filler or panel at any depth answers true. Only the parent tells
// whether such an element really is a window, which is how axRole decides it.
bool isWindowRole(uint32_t role) {
  return isOneOf(role, {ATSPI_ROLE_FRAME, ATSPI_ROLE_DIALOG, ATSPI_ROLE_ALERT, ATSPI_ROLE_FILE_CHOOSER,
                        ATSPI_ROLE_COLOR_CHOOSER, ATSPI_ROLE_FONT_CHOOSER, ATSPI_ROLE_WINDOW}) ||
         isPlainTopLevelRole(role);
}

bool isPlainTopLevelRole(uint32_t role) { return isOneOf(role, {ATSPI_ROLE_FILLER, ATSPI_ROLE_PANEL}); }

// Tells a menu nested in another element from one that stands alone. A parent role of 0 (invalid)
// means the parent is not known, and then the menu is not taken for a submenu. A menu bar as
// parent also answers true, so axRole must test for the menu bar first.
bool isSubmenuItem(uint32_t role, uint32_t parentRole) {
  return role == ATSPI_ROLE_MENU && parentRole != 0 &&
         !isOneOf(parentRole, {ATSPI_ROLE_APPLICATION, ATSPI_ROLE_WINDOW});
}

// Maps role, and where needed parent role, states and actions, to an AX role and subrole; an empty
// second string means no subrole. Roles without a case of their own become AXGroup.
AXRoleName axRole(const Facts& f) {
  uint32_t r = f.role;
  bool inMenu = isMenuContainer(f.parentRole) || f.parentRole == ATSPI_ROLE_MENU_BAR;
  switch (r) {
    case ATSPI_ROLE_PUSH_BUTTON:
      return {"AXButton", ""};
    case ATSPI_ROLE_PUSH_BUTTON_MENU:
      return {"AXMenuButton", ""};
    case ATSPI_ROLE_TOGGLE_BUTTON:
      // Only a button that offers "toggle" and not "click" becomes a switch. One that has both, or
      // neither, is an ordinary toggle.
      return {"AXCheckBox", hasAction(f, {"toggle"}) && !hasAction(f, {"click"}) ? "AXSwitch" : "AXToggle"};
    case ATSPI_ROLE_CHECK_BOX:
      return {"AXCheckBox", ""};
    case ATSPI_ROLE_RADIO_BUTTON:
      return {"AXRadioButton", ""};
    case ATSPI_ROLE_COMBO_BOX:
      return {"AXPopUpButton", ""};
    case ATSPI_ROLE_MENU_BAR:
      return {"AXMenuBar", ""};
    case ATSPI_ROLE_MENU:
      // This order gives one AT-SPI role three meanings: the title in a menu bar, the entry that
      // opens a submenu, and otherwise the menu itself.
      if (f.parentRole == ATSPI_ROLE_MENU_BAR) return {"AXMenuBarItem", ""};
      if (isSubmenuItem(r, f.parentRole)) return {"AXMenuItem", ""};
      return {"AXMenu", ""};
    case ATSPI_ROLE_POPUP_MENU:
      return {"AXMenu", ""};
    case ATSPI_ROLE_MENU_ITEM:
    case ATSPI_ROLE_CHECK_MENU_ITEM:
    case ATSPI_ROLE_RADIO_MENU_ITEM:
    case ATSPI_ROLE_TEAROFF_MENU_ITEM:
      return {f.parentRole == ATSPI_ROLE_MENU_BAR ? "AXMenuBarItem" : "AXMenuItem", ""};
    case ATSPI_ROLE_SEPARATOR:
      // Inside a menu a separator is one of the entries; anywhere else it divides parts of a
      // layout.
      return {inMenu ? "AXMenuItem" : "AXSplitter", ""};
    case ATSPI_ROLE_PASSWORD_TEXT:
      return {"AXTextField", "AXSecureTextField"};
    case ATSPI_ROLE_TEXT:
    case ATSPI_ROLE_PARAGRAPH:
      return {hasState(f.states, ATSPI_STATE_MULTI_LINE) ? "AXTextArea" : "AXTextField", ""};
    case ATSPI_ROLE_ENTRY:
    case ATSPI_ROLE_EDITBAR:
    case ATSPI_ROLE_AUTOCOMPLETE:
      return {"AXTextField", ""};
    case ATSPI_ROLE_TERMINAL:
      return {"AXTextArea", ""};
    case ATSPI_ROLE_SPIN_BUTTON:
      return {"AXIncrementor", ""};
    case ATSPI_ROLE_SLIDER:
    case ATSPI_ROLE_DIAL:
      return {"AXSlider", ""};
    case ATSPI_ROLE_SCROLL_BAR:
      return {"AXScrollBar", ""};
    case ATSPI_ROLE_PROGRESS_BAR:
      return {"AXProgressIndicator", ""};
    case ATSPI_ROLE_LEVEL_BAR:
      return {"AXLevelIndicator", ""};
    case ATSPI_ROLE_LINK:
      return {"AXLink", ""};
    case ATSPI_ROLE_PAGE_TAB:
      return {"AXTab", ""};
    case ATSPI_ROLE_PAGE_TAB_LIST:
      return {"AXTabGroup", ""};
    case ATSPI_ROLE_TABLE_ROW:
    case ATSPI_ROLE_LIST_ITEM:
    case ATSPI_ROLE_TREE_ITEM:
      return {"AXRow", ""};
    case ATSPI_ROLE_TABLE_CELL:
      return {"AXCell", ""};
    case ATSPI_ROLE_COLUMN_HEADER:
    case ATSPI_ROLE_TABLE_COLUMN_HEADER:
      return {"AXCell", "AXColumnHeader"};
    case ATSPI_ROLE_ROW_HEADER:
    case ATSPI_ROLE_TABLE_ROW_HEADER:
      return {"AXCell", "AXRowHeader"};
    case ATSPI_ROLE_TABLE:
    case ATSPI_ROLE_TREE_TABLE:
      return {"AXTable", ""};
    case ATSPI_ROLE_TREE:
      return {"AXOutline", ""};
    case ATSPI_ROLE_LIST:
    case ATSPI_ROLE_LIST_BOX:
      return {"AXList", ""};
    case ATSPI_ROLE_LABEL:
    case ATSPI_ROLE_STATIC:
    case ATSPI_ROLE_CAPTION:
    case ATSPI_ROLE_ACCELERATOR_LABEL:
      return {"AXStaticText", ""};
    case ATSPI_ROLE_HEADING:
      return {"AXHeading", ""};
    case ATSPI_ROLE_IMAGE:
    case ATSPI_ROLE_ICON:
    case ATSPI_ROLE_ANIMATION:
    case ATSPI_ROLE_DESKTOP_ICON:
      return {"AXImage", ""};
    case ATSPI_ROLE_FRAME:
      return {"AXWindow", "AXStandardWindow"};
    case ATSPI_ROLE_FILLER:
    case ATSPI_ROLE_PANEL:
      // Some top-level windows come with a plain container role, and being a direct child of the
      // application is what marks them out.
      if (f.parentRole == ATSPI_ROLE_APPLICATION) return {"AXWindow", "AXStandardWindow"};
      return {"AXGroup", ""};
    case ATSPI_ROLE_DIALOG:
    case ATSPI_ROLE_ALERT:
    case ATSPI_ROLE_FILE_CHOOSER:
    case ATSPI_ROLE_COLOR_CHOOSER:
    case ATSPI_ROLE_FONT_CHOOSER:
      return {"AXWindow", "AXDialog"};
    case ATSPI_ROLE_WINDOW:
      return {"AXWindow", "AXFloatingWindow"};
    case ATSPI_ROLE_TOOL_BAR:
      return {"AXToolbar", ""};
    case ATSPI_ROLE_SCROLL_PANE:
      return {"AXScrollArea", ""};
    case ATSPI_ROLE_SPLIT_PANE:
      return {"AXSplitGroup", ""};
    case ATSPI_ROLE_TOOL_TIP:
      return {"AXHelpTag", ""};
    case ATSPI_ROLE_RULER:
      return {"AXRuler", ""};
    case ATSPI_ROLE_DATE_EDITOR:
      return {"AXDateField", ""};
    case ATSPI_ROLE_APPLICATION:
      return {"AXApplication", ""};
    case ATSPI_ROLE_INVALID:
    case ATSPI_ROLE_UNKNOWN:
    case ATSPI_ROLE_EXTENDED:
      return {"AXUnknown", ""};
    default:
      // Containers and layout: panels, fillers, sections, forms, viewports,
      // documents, status and info bars, embedded content...
      return {"AXGroup", ""};
  }
}

// Decides where an element's value is to be read from. The checks run from the most specific to
// the most general and the first match wins, so moving one changes results: a combo box with the
// Value interface yields Number, and only without it Name.
ValueSource valueSource(const Facts& f) {
  uint32_t r = f.role;
  // Comes first so that a password field is classed as Secret whatever interfaces it has, and
  // never reaches the Text case below.
  if (r == ATSPI_ROLE_PASSWORD_TEXT) return ValueSource::Secret;
  if (isCheckable(r)) return ValueSource::Checked;
  // Covers check and radio menu items too: they get no value here, although check boxes and radio
  // buttons do.
  if (isMenuEntry(r) || r == ATSPI_ROLE_MENU) return ValueSource::Nothing;
  // A spreadsheet's cell: its number is 0 for a cell of text.
  if (r == ATSPI_ROLE_TABLE_CELL && hasInterface(f, "Text") && hasInterface(f, "Value")) return ValueSource::Text;
  // Text and entry roles are held back so that a field with both interfaces goes on to the Text
  // case and yields what was typed rather than a number.
  if (hasInterface(f, "Value") && !isOneOf(r, {ATSPI_ROLE_TEXT, ATSPI_ROLE_ENTRY})) return ValueSource::Number;
  if (isStaticText(r) || r == ATSPI_ROLE_COMBO_BOX) return ValueSource::Name;
  if (isTextField(r) && hasInterface(f, "Text")) return ValueSource::Text;
  return ValueSource::Nothing;
}

// Recognises a widget's class name standing in for a real name: "Gtk", then a capital, then only
// letters and digits. "GtkButton" matches; "Gtk", "Gtkmm" and "GtkBox 1" do not. The length test
// also guards the access to name[3].
bool madeUpName(const std::string& name) {
  if (name.size() < 4 || name.compare(0, 3, "Gtk") != 0 || !std::isupper(static_cast<unsigned char>(name[3])))
    return false;
  return std::all_of(name.begin(), name.end(), [](unsigned char c) { return std::isalnum(c); });
}

bool reportsWindowRelative(const std::string& toolkit, const std::string& version) {
  // rfind with position 0 is a prefix test. The dot is part of it, so "4.12" matches while "40.1"
  // and "3.24" do not.
  return toolkit == "GTK" && version.rfind("4.", 0) == 0;
}

bool labelMayRepeat(uint32_t parentRole) {
  return isCheckable(parentRole) || isMenuEntry(parentRole) ||
         isOneOf(parentRole,
                 {ATSPI_ROLE_PUSH_BUTTON, ATSPI_ROLE_PAGE_TAB, ATSPI_ROLE_LINK, ATSPI_ROLE_PUSH_BUTTON_MENU});
}

// Finds a label that only says again what its parent says, such as the label "Save" inside a
// button named "Save". Names must match exactly, and an empty child name never counts as a repeat,
// even when the parent's is empty too.
bool repeatsItsParent(const Facts& parent, const std::string& parentName, const Facts& child,
                      const std::string& childName) {
  return labelMayRepeat(parent.role) && child.role == ATSPI_ROLE_LABEL && !childName.empty() && childName == parentName;
}

// Like the other toolkit checks below, this compares the exact reported name, and the form of the
// test fixes the answer for an unknown or empty name: those written with != answer true, those
// with == answer false.
bool toolkitAnswersGetAll(const std::string& toolkit) { return toolkit != "Qt"; }

bool toolkitListsActionsSafely(const std::string& toolkit) {
  // The office suite's GTK plugin ("gtk") lists its actions without names,
  // as Chromium does; GetName answers them.
  return toolkit != "Gecko" && toolkit != "Chromium" && toolkit != "gtk";
}

bool toolkitBuildsWebContentLazily(const std::string& toolkit) { return toolkit == "Gecko" || toolkit == "Chromium"; }

bool toolkitNamesByLabels(const std::string& toolkit) { return toolkit == "Gecko" || toolkit == "Chromium"; }

bool toolkitListsChildrenCheaply(const std::string& toolkit) { return toolkit == "Gecko" || toolkit == "Chromium"; }

bool toolkitTakesClientsCheaply(const std::string& toolkit) { return toolkit != "Gecko"; }

// Takes extents as x, y, width, height; a list of any other length is not judged and gives false.
bool placedNowhere(const std::vector<int32_t>& e) {
  if (e.size() != 4) return false;
  // Either coordinate at the smallest int32 is enough. At the origin both sizes must be zero or
  // less, so {0, 0, 0, 0} and {0, 0, -1, -1} match but {0, 0, 10, 0} does not.
  return e[0] == INT32_MIN || e[1] == INT32_MIN || (e[0] == 0 && e[1] == 0 && e[2] <= 0 && e[3] <= 0);
}

// Only a negative width or height counts as unknown. A size of zero is a real answer.
bool unknownExtents(const std::vector<int32_t>& e) { return e.size() == 4 && (e[2] < 0 || e[3] < 0); }

// A separator counts as an entry only when its parent is a menu or popup menu, since elsewhere it
// is part of the layout.
bool closedMenuEntry(const Facts& f) {
  bool entry = isMenuEntry(f.role) || (f.role == ATSPI_ROLE_SEPARATOR && isMenuContainer(f.parentRole));
  return entry && !hasState(f.states, ATSPI_STATE_SHOWING);
}

// True for an element that has no place on screen and lacks the SHOWING state. Menus and their
// contents are exempt, because the entries of a closed menu look just the same and must still be
// listed under their parent.
bool hiddenFromParent(const Facts& child, bool nowhere) {
  if (!nowhere || hasState(child.states, ATSPI_STATE_SHOWING)) return false;
  bool menuish = isMenuEntry(child.role) || isMenuContainer(child.role) || isMenuContainer(child.parentRole) ||
                 child.parentRole == ATSPI_ROLE_MENU_BAR;
  return !menuish;
}

// For an element whose name already serves as its value, such as a label, using it as the title as
// well would report the same text twice.
bool nameIsTitle(const Facts& f) { return valueSource(f) != ValueSource::Name; }

std::vector<std::string> axActions(const Facts& f) {
  std::vector<std::string> out;
  if (firstOf(f, pressNames())) out.push_back("AXPress");
  if (isMenuEntry(f.role) || f.role == ATSPI_ROLE_MENU) {
    // At this point the list can hold nothing but AXPress, so AXPick is offered only where there
    // is an action to run for it.
    if (!out.empty()) out.push_back("AXPick");
  }
  if (firstOf(f, menuNames())) out.push_back("AXShowMenu");
  // The Value interface alone is enough to offer both steps. For such an element toolkitAction may
  // find no matching action and return nullopt, so a caller has to be ready for an offered step
  // without an index.
  if (hasInterface(f, "Value") || firstOf(f, {"increment", "increase"})) {
    out.push_back("AXIncrement");
    out.push_back("AXDecrement");
  }
  return out;
}

// The way back from axActions: finds the element's own action for an AX name, or nullopt if it has
// none. AXPress, AXPick and AXConfirm all lead to the same primary action, and AXConfirm is
// accepted although axActions does not offer it.
std::optional<int> toolkitAction(const Facts& f, const std::string& axAction) {
  if (axAction == "AXPress" || axAction == "AXPick" || axAction == "AXConfirm") return firstOf(f, pressNames());
  if (axAction == "AXShowMenu") return firstOf(f, menuNames());
  if (axAction == "AXIncrement") return firstOf(f, {"increment", "increase"});
  if (axAction == "AXDecrement") return firstOf(f, {"decrement", "decrease"});
  // Any other name is taken as the toolkit's own (GetActions gives the
  // names as shown, "Click" for "click": compared without case).
  std::string wanted = axAction;
  std::transform(wanted.begin(), wanted.end(), wanted.begin(), [](unsigned char c) { return std::tolower(c); });
  return firstOf(f, {wanted});
}

namespace {

// Key names of GTK and Qt accelerators that have a single-character form.
const std::map<std::string, std::string>& keyChars() {
  // Keys are lower case because setKey lowers the name before the lookup. Besides single
  // characters the table folds different spellings into one: "page_up", "pgup" and "prior" all
  // become "pageup".
  static const std::map<std::string, std::string> m = {{"plus", "+"},
                                                       {"minus", "-"},
                                                       {"equal", "="},
                                                       {"comma", ","},
                                                       {"period", "."},
                                                       {"slash", "/"},
                                                       {"backslash", "\\"},
                                                       {"semicolon", ";"},
                                                       {"apostrophe", "'"},
                                                       {"grave", "`"},
                                                       {"bracketleft", "["},
                                                       {"bracketright", "]"},
                                                       {"question", "?"},
                                                       {"exclam", "!"},
                                                       {"kp_add", "+"},
                                                       {"kp_subtract", "-"},
                                                       {"asterisk", "*"},
                                                       {"kp_multiply", "*"},
                                                       {"kp_divide", "/"},
                                                       {"underscore", "_"},
                                                       {"page_up", "pageup"},
                                                       {"pgup", "pageup"},
                                                       {"page_down", "pagedown"},
                                                       {"pgdown", "pagedown"},
                                                       {"prior", "pageup"},
                                                       {"next", "pagedown"},
                                                       {"delete", "del"},
                                                       {"del", "del"},
                                                       {"space", "space"},
                                                       {"home", "home"},
                                                       {"end", "end"},
                                                       {"left", "left"},
                                                       {"right", "right"},
                                                       {"up", "up"},
                                                       {"down", "down"},
                                                       {"insert", "insert"},
                                                       {"ins", "insert"}};
  return m;
}

const std::map<std::string, int64_t>& keyGlyphs() {
  // Keys found here are reported through Shortcut's glyph field instead of cmdChar; setKey looks
  // here before anywhere else.
  static const std::map<std::string, int64_t> m = {{"tab", 2},        {"return", 11}, {"enter", 11}, {"kp_enter", 11},
                                                   {"backspace", 23}, {"escape", 27}, {"esc", 27}};
  return m;
}

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

// Fills the key part of a shortcut from a key name.
bool setKey(Shortcut& sc, const std::string& key) {
  // An empty key is the only failure, and it is what makes parseKeyBinding reject a binding of
  // modifiers alone, such as "<Control>".
  if (key.empty()) return false;
  std::string k = lower(key);
  if (auto g = keyGlyphs().find(k); g != keyGlyphs().end()) {
    sc.glyph = g->second;
    return true;
  }
  // At least one digit must follow, so "f5" becomes "F5", while a plain "f" goes on to the
  // single-character case as the letter key.
  if (k.size() >= 2 && k[0] == 'f' && std::all_of(k.begin() + 1, k.end(), ::isdigit)) {
    sc.cmdChar = "F" + k.substr(1);
    return true;
  }
  if (auto c = keyChars().find(k); c != keyChars().end()) {
    sc.cmdChar = c->second;
    return true;
  }
  if (key.size() == 1) {
    // Letters are stored in upper case, so "n" and "N" give the same shortcut; Shift is carried by
    // the modifiers only.
    sc.cmdChar = std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(key[0]))));
    return true;
  }
  // A longer name found in no table is kept in lower case: "Print" becomes "print".
  sc.cmdChar = k;
  return true;
}

}  // namespace

// Reads a shortcut from either toolkit's notation: it cuts out the accelerator, collects the
// modifiers, then lets setKey interpret what remains. It returns nullopt for an empty accelerator,
// an unclosed "<", a missing key or a mere mnemonic.
std::optional<Shortcut> parseKeyBinding(const std::string& binding) {
  // GTK: "mnemonic;menu path;accelerator"; the accelerator is the third part.
  std::string accel = binding;
  size_t first = binding.find(';');
  if (first != std::string::npos) {
    // In "n;;<Control>n" the separators are at 1 and 2, so the accelerator starts at 3. A binding
    // with a single semicolon has no third part and is rejected; one with none is used whole.
    size_t second = binding.find(';', first + 1);
    if (second == std::string::npos) return std::nullopt;
    accel = binding.substr(second + 1);
  }
  if (accel.empty()) return std::nullopt;
  Shortcut sc;
  bool primary = false, alt = false, shift = false;
  std::string key;
  if (accel.find('<') != std::string::npos) {
    size_t i = 0;
    // Each round consumes one "<...>" group. "<Primary><Shift>n" moves i to 9, then to 16, and
    // leaves "n" as the key.
    while (i < accel.size() && accel[i] == '<') {
      size_t close = accel.find('>', i);
      if (close == std::string::npos) return std::nullopt;
      std::string mod = lower(accel.substr(i + 1, close - i - 1));
      if (mod == "primary" || mod == "control" || mod == "ctrl" || mod == "ctl")
        primary = true;
      else if (mod == "alt" || mod == "mod1")
        alt = true;
      else if (mod == "shift" || mod == "shft")
        shift = true;
      i = close + 1;
    }
    key = accel.substr(i);
  } else {
    // "Ctrl+Shift+N" (Qt); a trailing "+" is the plus key.
    size_t start = 0;
    while (true) {
      size_t plus = accel.find('+', start);
      // The test for the last position keeps a final "+" from being read as a separator. In
      // "Ctrl++" the first plus, at 4, ends the modifier; the second, at 5, is the last character
      // and becomes the key.
      if (plus == std::string::npos || plus == accel.size() - 1) {
        key = accel.substr(start);
        break;
      }
      std::string mod = lower(accel.substr(start, plus - start));
      if (mod == "ctrl" || mod == "control")
        primary = true;
      else if (mod == "alt")
        alt = true;
      else if (mod == "shift")
        shift = true;
      else {
        key = accel.substr(start);
        break;
      }
      start = plus + 1;
    }
  }
  // Qt gives a menu item without a shortcut its mnemonic ("Alt+M"): that
  // is no shortcut.
  bool qtForm = first == std::string::npos && accel.find('<') == std::string::npos;
  // Only Alt with one letter or digit is dropped. "Alt+F4" and "Alt+Shift+M" stay, and so does
  // GTK's "<Alt>m", whose notation keeps mnemonics in a separate part.
  if (qtForm && alt && !primary && !shift && key.size() == 1 && std::isalnum(static_cast<unsigned char>(key[0])))
    return std::nullopt;
  if (!setKey(sc, key)) return std::nullopt;
  // The 8 is set when the primary modifier is absent, not when it is present. "Ctrl+Shift+N" gives
  // 1, "F5" gives 8 and "Alt+F4" gives 8 + 2 = 10.
  sc.modifiers = (primary ? 0 : 8) | (alt ? 2 : 0) | (shift ? 1 : 0);
  return sc;
}

}  // namespace db::atspi
