/*
 * Checks the AT-SPI mapping by feeding hand-built element facts to pure functions and comparing
 * the answers with expected values, so it runs without a bus or a toolkit. One helper fills the
 * facts, and its defaults describe an ordinary element inside a window. The larger tests are
 * tables: a row holds the input and the expected answer, and a loop after the table runs the calls
 * and names the failing row. Tests share no state, so a row or a test can be added or moved
 * freely. The role and state numbers come from the AT-SPI constants header.
 */
#include "platform/linux/atspi_roles.h"

#include <atspi/atspi-constants.h>
#include <gtest/gtest.h>

namespace db::atspi {
namespace {

// The default parent is a panel, so a row that names just a role gets neither the top-level nor
// the menu reading of it. Passing 0 stands for an unknown parent. The states come last, so a row
// that sets them must also give the interfaces and actions, usually as {}, {}.
Facts facts(uint32_t role, uint32_t parentRole = ATSPI_ROLE_PANEL, std::vector<std::string> ifaces = {},
            std::vector<std::string> actions = {}, uint64_t states = 0) {
  Facts f;
  f.role = role;
  f.parentRole = parentRole;
  f.interfaces = std::move(ifaces);
  f.actions = std::move(actions);
  // This is a mask, not a state number: callers pass 1ull << ATSPI_STATE_SHOWING, not
  // ATSPI_STATE_SHOWING itself.
  f.states = states;
  return f;
}

// Covers what else decides when the role alone does not. ATSPI_ROLE_MENU becomes AXMenuBarItem in
// a menu bar, AXMenuItem in another menu and AXMenu under a window; a toggle button gets AXToggle
// for the action "click" but AXSwitch for "toggle"; a text becomes AXTextArea once its multi-line
// bit is set.
TEST(AtspiRoles, MapsRolesAndSubroles) {
  struct Row {
    Facts f;
    // An empty subrole is an expectation too: the row fails if the mapping adds a subrole there.
    std::string role, subrole;
  };
  // The shift is done in 64 bits because the mask also holds states numbered 32 and above, which a
  // shift of a plain int could not reach.
  uint64_t multiLine = 1ull << ATSPI_STATE_MULTI_LINE;
  // When a role's reading depends on its parent, keep a row for each side. A separator is an
  // AXMenuItem in a menu or pop-up menu but an AXSplitter in the default panel, and a filler is a
  // window directly under the application but a group under a frame.
  std::vector<Row> rows = {
      {facts(ATSPI_ROLE_PUSH_BUTTON), "AXButton", ""},
      {facts(ATSPI_ROLE_TOGGLE_BUTTON, ATSPI_ROLE_PANEL, {}, {"click"}), "AXCheckBox", "AXToggle"},
      {facts(ATSPI_ROLE_TOGGLE_BUTTON, ATSPI_ROLE_PANEL, {}, {"toggle"}), "AXCheckBox", "AXSwitch"},
      {facts(ATSPI_ROLE_CHECK_BOX), "AXCheckBox", ""},
      {facts(ATSPI_ROLE_RADIO_BUTTON), "AXRadioButton", ""},
      {facts(ATSPI_ROLE_COMBO_BOX), "AXPopUpButton", ""},
      {facts(ATSPI_ROLE_MENU_BAR), "AXMenuBar", ""},
      {facts(ATSPI_ROLE_MENU, ATSPI_ROLE_MENU_BAR), "AXMenuBarItem", ""},
      {facts(ATSPI_ROLE_MENU, ATSPI_ROLE_MENU), "AXMenuItem", ""},
      {facts(ATSPI_ROLE_MENU, ATSPI_ROLE_WINDOW), "AXMenu", ""},
      {facts(ATSPI_ROLE_CHECK_MENU_ITEM, ATSPI_ROLE_MENU), "AXMenuItem", ""},
      {facts(ATSPI_ROLE_RADIO_MENU_ITEM, ATSPI_ROLE_MENU), "AXMenuItem", ""},
      {facts(ATSPI_ROLE_SEPARATOR, ATSPI_ROLE_MENU), "AXMenuItem", ""},
      {facts(ATSPI_ROLE_TEXT), "AXTextField", ""},
      {facts(ATSPI_ROLE_TEXT, ATSPI_ROLE_PANEL, {}, {}, multiLine), "AXTextArea", ""},
      {facts(ATSPI_ROLE_ENTRY), "AXTextField", ""},
      {facts(ATSPI_ROLE_PASSWORD_TEXT), "AXTextField", "AXSecureTextField"},
      {facts(ATSPI_ROLE_SPIN_BUTTON), "AXIncrementor", ""},
      {facts(ATSPI_ROLE_SLIDER), "AXSlider", ""},
      {facts(ATSPI_ROLE_LINK), "AXLink", ""},
      {facts(ATSPI_ROLE_PAGE_TAB), "AXTab", ""},
      {facts(ATSPI_ROLE_TABLE_ROW), "AXRow", ""},
      {facts(ATSPI_ROLE_LIST_ITEM), "AXRow", ""},
      {facts(ATSPI_ROLE_TREE_ITEM), "AXRow", ""},
      {facts(ATSPI_ROLE_TABLE_CELL), "AXCell", ""},
      {facts(ATSPI_ROLE_LABEL), "AXStaticText", ""},
      {facts(ATSPI_ROLE_IMAGE), "AXImage", ""},
      {facts(ATSPI_ROLE_FRAME, ATSPI_ROLE_APPLICATION), "AXWindow", "AXStandardWindow"},
      {facts(ATSPI_ROLE_DIALOG, ATSPI_ROLE_APPLICATION), "AXWindow", "AXDialog"},
      {facts(ATSPI_ROLE_PANEL), "AXGroup", ""},
      {facts(ATSPI_ROLE_FILLER), "AXGroup", ""},
      {facts(ATSPI_ROLE_UNKNOWN), "AXUnknown", ""},
      {facts(ATSPI_ROLE_PUSH_BUTTON_MENU), "AXMenuButton", ""},
      {facts(ATSPI_ROLE_POPUP_MENU, ATSPI_ROLE_MENU_ITEM), "AXMenu", ""},       // Qt: the menu under an item
      {facts(ATSPI_ROLE_MENU_ITEM, ATSPI_ROLE_MENU_BAR), "AXMenuBarItem", ""},  // Qt: menu-bar items
      {facts(ATSPI_ROLE_TEAROFF_MENU_ITEM, ATSPI_ROLE_MENU), "AXMenuItem", ""},
      {facts(ATSPI_ROLE_SEPARATOR, ATSPI_ROLE_POPUP_MENU), "AXMenuItem", ""},
      {facts(ATSPI_ROLE_SEPARATOR), "AXSplitter", ""},
      {facts(ATSPI_ROLE_PARAGRAPH), "AXTextField", ""},
      {facts(ATSPI_ROLE_PARAGRAPH, ATSPI_ROLE_PANEL, {}, {}, multiLine), "AXTextArea", ""},
      {facts(ATSPI_ROLE_EDITBAR), "AXTextField", ""},
      {facts(ATSPI_ROLE_AUTOCOMPLETE), "AXTextField", ""},
      {facts(ATSPI_ROLE_TERMINAL), "AXTextArea", ""},
      {facts(ATSPI_ROLE_DIAL), "AXSlider", ""},
      {facts(ATSPI_ROLE_SCROLL_BAR), "AXScrollBar", ""},
      {facts(ATSPI_ROLE_PROGRESS_BAR), "AXProgressIndicator", ""},
      {facts(ATSPI_ROLE_LEVEL_BAR), "AXLevelIndicator", ""},
      {facts(ATSPI_ROLE_PAGE_TAB_LIST), "AXTabGroup", ""},
      {facts(ATSPI_ROLE_COLUMN_HEADER), "AXCell", "AXColumnHeader"},
      {facts(ATSPI_ROLE_TABLE_COLUMN_HEADER), "AXCell", "AXColumnHeader"},
      {facts(ATSPI_ROLE_ROW_HEADER), "AXCell", "AXRowHeader"},
      {facts(ATSPI_ROLE_TABLE_ROW_HEADER), "AXCell", "AXRowHeader"},
      {facts(ATSPI_ROLE_TABLE), "AXTable", ""},
      {facts(ATSPI_ROLE_TREE_TABLE), "AXTable", ""},
      {facts(ATSPI_ROLE_TREE), "AXOutline", ""},
      {facts(ATSPI_ROLE_LIST), "AXList", ""},
      {facts(ATSPI_ROLE_LIST_BOX), "AXList", ""},
      {facts(ATSPI_ROLE_STATIC), "AXStaticText", ""},
      {facts(ATSPI_ROLE_CAPTION), "AXStaticText", ""},
      {facts(ATSPI_ROLE_ACCELERATOR_LABEL), "AXStaticText", ""},
      {facts(ATSPI_ROLE_HEADING), "AXHeading", ""},
      {facts(ATSPI_ROLE_ICON), "AXImage", ""},
      {facts(ATSPI_ROLE_ANIMATION), "AXImage", ""},
      {facts(ATSPI_ROLE_DESKTOP_ICON), "AXImage", ""},
      {facts(ATSPI_ROLE_ALERT, ATSPI_ROLE_APPLICATION), "AXWindow", "AXDialog"},
      {facts(ATSPI_ROLE_FILE_CHOOSER, ATSPI_ROLE_APPLICATION), "AXWindow", "AXDialog"},
      {facts(ATSPI_ROLE_COLOR_CHOOSER, ATSPI_ROLE_APPLICATION), "AXWindow", "AXDialog"},
      {facts(ATSPI_ROLE_FONT_CHOOSER, ATSPI_ROLE_APPLICATION), "AXWindow", "AXDialog"},
      {facts(ATSPI_ROLE_WINDOW, ATSPI_ROLE_APPLICATION), "AXWindow", "AXFloatingWindow"},
      // A plain top-level widget (Qt) is a window; the same role inside one a group.
      {facts(ATSPI_ROLE_FILLER, ATSPI_ROLE_APPLICATION), "AXWindow", "AXStandardWindow"},
      {facts(ATSPI_ROLE_FILLER, ATSPI_ROLE_FRAME), "AXGroup", ""},
      {facts(ATSPI_ROLE_PANEL, ATSPI_ROLE_FILLER), "AXGroup", ""},
      {facts(ATSPI_ROLE_TOOL_BAR), "AXToolbar", ""},
      {facts(ATSPI_ROLE_SCROLL_PANE), "AXScrollArea", ""},
      {facts(ATSPI_ROLE_SPLIT_PANE), "AXSplitGroup", ""},
      {facts(ATSPI_ROLE_TOOL_TIP), "AXHelpTag", ""},
      {facts(ATSPI_ROLE_RULER), "AXRuler", ""},
      {facts(ATSPI_ROLE_DATE_EDITOR), "AXDateField", ""},
      {facts(ATSPI_ROLE_INVALID), "AXUnknown", ""},
      {facts(ATSPI_ROLE_EXTENDED), "AXUnknown", ""},
      {facts(ATSPI_ROLE_SECTION), "AXGroup", ""},
      {facts(ATSPI_ROLE_VIEWPORT), "AXGroup", ""},
  };
  for (auto& row : rows) {
    auto got = axRole(row.f);
    // Several rows share a role, so the printed number may fit more than one of them; the expected
    // string in the failure helps tell them apart.
    EXPECT_EQ(got.role, row.role) << "role " << row.f.role;
    EXPECT_EQ(got.subrole, row.subrole) << "role " << row.f.role;
  }
}

// Checks which source wins when an element offers several. The role can outrank the interfaces,
// and the same pair of interfaces can give different answers for different roles.
TEST(AtspiRoles, ValueSources) {
  // A password field offers Text like any other field, so the role has to be considered before the
  // interface; otherwise its contents would be named as the value.
  EXPECT_EQ(valueSource(facts(ATSPI_ROLE_PASSWORD_TEXT, 0, {"Text", "EditableText"})), ValueSource::Secret);
  EXPECT_EQ(valueSource(facts(ATSPI_ROLE_CHECK_BOX)), ValueSource::Checked);
  EXPECT_EQ(valueSource(facts(ATSPI_ROLE_TOGGLE_BUTTON)), ValueSource::Checked);
  // With both Text and Value a spin button reads the number, while the table cell below, offering
  // the same pair, reads its text.
  EXPECT_EQ(valueSource(facts(ATSPI_ROLE_SPIN_BUTTON, 0, {"Text", "Value"})), ValueSource::Number);
  EXPECT_EQ(valueSource(facts(ATSPI_ROLE_SLIDER, 0, {"Value"})), ValueSource::Number);
  EXPECT_EQ(valueSource(facts(ATSPI_ROLE_TEXT, 0, {"Text", "EditableText"})), ValueSource::Text);
  // A spreadsheet's cell shows its text (its number is 0 for text); a cell
  // with a number only shows the number.
  EXPECT_EQ(valueSource(facts(ATSPI_ROLE_TABLE_CELL, 0, {"Text", "Value"})), ValueSource::Text);
  EXPECT_EQ(valueSource(facts(ATSPI_ROLE_TABLE_CELL, 0, {"Value"})), ValueSource::Number);
  // A label's Text interface does not make it a Text source: its value is its name, which is why
  // nameIsTitle is false for a label further down.
  EXPECT_EQ(valueSource(facts(ATSPI_ROLE_LABEL, 0, {"Text"})), ValueSource::Name);
  EXPECT_EQ(valueSource(facts(ATSPI_ROLE_COMBO_BOX)), ValueSource::Name);
  // Unlike a check box, a checkable menu item has no value, so its checked state does not come
  // through valueSource.
  EXPECT_EQ(valueSource(facts(ATSPI_ROLE_CHECK_MENU_ITEM)), ValueSource::Nothing);
  EXPECT_EQ(valueSource(facts(ATSPI_ROLE_PUSH_BUTTON)), ValueSource::Nothing);
  EXPECT_FALSE(nameIsTitle(facts(ATSPI_ROLE_LABEL)));
  EXPECT_TRUE(nameIsTitle(facts(ATSPI_ROLE_PUSH_BUTTON)));
}

// Tests both directions of the mapping: axActions turns toolkit names into bridge names, and
// toolkitAction turns a bridge name back into an index into the element's own action list.
TEST(AtspiRoles, Actions) {
  Facts button = facts(ATSPI_ROLE_PUSH_BUTTON, 0, {"Action"}, {"click"});
  EXPECT_EQ(axActions(button), (std::vector<std::string>{"AXPress"}));
  // Index 0 is a real answer, so a caller must ask whether the optional holds a value and not
  // whether the number is nonzero. An empty optional does not compare equal to 0.
  EXPECT_EQ(toolkitAction(button, "AXPress"), 0);
  EXPECT_EQ(toolkitAction(button, "AXShowMenu"), std::nullopt);
  Facts combo = facts(ATSPI_ROLE_COMBO_BOX, 0, {"Action"}, {"press"});
  EXPECT_EQ(toolkitAction(combo, "AXPress"), 0);
  Facts item = facts(ATSPI_ROLE_MENU_ITEM, ATSPI_ROLE_MENU, {"Action"}, {"click"});
  EXPECT_EQ(axActions(item), (std::vector<std::string>{"AXPress", "AXPick"}));
  Facts entry = facts(ATSPI_ROLE_TEXT, 0, {"Action"}, {"activate"});
  EXPECT_EQ(toolkitAction(entry, "AXConfirm"), 0);
  // The action list is empty here, so the two step names cannot come from toolkit action names; a
  // spin button offers them even so.
  Facts spin = facts(ATSPI_ROLE_SPIN_BUTTON, 0, {"Value"}, {});
  EXPECT_EQ(axActions(spin), (std::vector<std::string>{"AXIncrement", "AXDecrement"}));
  // A name outside the bridge's vocabulary is looked up as the toolkit's own action name. The next
  // two lines show that case is ignored ("click" finds "Click") and that an unmatched name gives
  // nullopt instead of falling back to the first action.
  EXPECT_EQ(toolkitAction(facts(ATSPI_ROLE_PANEL, 0, {}, {"custom"}), "custom"), 0);
  EXPECT_EQ(toolkitAction(facts(ATSPI_ROLE_PUSH_BUTTON, 0, {}, {"Click"}), "click"), 0);
  EXPECT_EQ(toolkitAction(facts(ATSPI_ROLE_PUSH_BUTTON, 0, {}, {"Click"}), "jump"), std::nullopt);

  // Qt names its actions in capitals, and steps values by "Increase"/"Decrease".
  struct Row {
    Facts f;
    std::vector<std::string> axNames;
    std::string action;
    // Counts in the toolkit's order, not in that of axNames. For {"ShowMenu", "Press"} the bridge
    // lists AXPress first, yet its index is 1.
    std::optional<int> index;
  };
  // Toolkit actions without a bridge name are left out but still take up an index: in {"SetFocus",
  // "Increase", "Decrease"} the first yields no name, and AXDecrement is still 2.
  std::vector<Row> rows = {
      {facts(ATSPI_ROLE_PUSH_BUTTON, 0, {"Action"}, {"Press", "SetFocus"}), {"AXPress"}, "AXPress", 0},
      {facts(ATSPI_ROLE_CHECK_BOX, 0, {"Action"}, {"Toggle"}), {"AXPress"}, "AXPress", 0},
      {facts(ATSPI_ROLE_MENU_ITEM, ATSPI_ROLE_MENU_BAR, {"Action"}, {"ShowMenu"}), {"AXShowMenu"}, "AXShowMenu", 0},
      {facts(ATSPI_ROLE_COMBO_BOX, 0, {"Action"}, {"ShowMenu", "Press"}), {"AXPress", "AXShowMenu"}, "AXPress", 1},
      {facts(ATSPI_ROLE_SPIN_BUTTON, 0, {"Action", "Value"}, {"SetFocus", "Increase", "Decrease"}),
       {"AXIncrement", "AXDecrement"},
       "AXDecrement",
       2},
      {facts(ATSPI_ROLE_SCROLL_BAR, 0, {"Action"}, {"Increase", "Decrease"}),
       {"AXIncrement", "AXDecrement"},
       "AXIncrement",
       0},
      {facts(ATSPI_ROLE_CHECK_BOX, 0, {"Action"}, {"toggle"}), {"AXPress"}, "AXPress", 0},  // GTK4 switch
      {facts(ATSPI_ROLE_PAGE_TAB, 0, {"Action"}, {"switch"}), {"AXPress"}, "AXPress", 0},
      {facts(ATSPI_ROLE_LINK, 0, {"Action"}, {"jump"}), {"AXPress"}, "AXPress", 0},
      {facts(ATSPI_ROLE_PUSH_BUTTON, 0, {"Action"}, {"popup"}), {"AXShowMenu"}, "AXShowMenu", 0},
      // Browsers name the default action after what it does, and offer a context menu.
      {facts(ATSPI_ROLE_CHECK_BOX, 0, {"Action"}, {"check", "showContextMenu"}),
       {"AXPress", "AXShowMenu"},
       "AXPress",
       0},
      {facts(ATSPI_ROLE_CHECK_BOX, 0, {"Action"}, {"uncheck"}), {"AXPress"}, "AXPress", 0},
      {facts(ATSPI_ROLE_RADIO_BUTTON, 0, {"Action"}, {"check", "showContextMenu"}),
       {"AXPress", "AXShowMenu"},
       "AXShowMenu",
       1},
      {facts(ATSPI_ROLE_COMBO_BOX, 0, {"Action"}, {"expand"}), {"AXPress"}, "AXPress", 0},
      {facts(ATSPI_ROLE_COMBO_BOX, 0, {"Action"}, {"collapse"}), {"AXPress"}, "AXPress", 0},
      {facts(ATSPI_ROLE_PANEL, 0, {"Action"}, {"doDefault", "showContextMenu"}),
       {"AXPress", "AXShowMenu"},
       "AXPress",
       0},
      {facts(ATSPI_ROLE_STATIC, 0, {"Action"}, {"clickAncestor"}), {"AXPress"}, "AXPress", 0},
  };
  for (auto& row : rows) {
    // Whole vectors are compared, so the order of the bridge names matters as well. The message
    // reads actions[0], so a row added here needs at least one action.
    EXPECT_EQ(axActions(row.f), row.axNames) << row.f.actions[0];
    EXPECT_EQ(toolkitAction(row.f, row.action), row.index) << row.f.actions[0];
  }
}

// A child is dropped when it is both not showing and placed nowhere, unless it belongs to a menu.
// The rows break one condition at a time: the showing filler stays, the table cell that still has
// a place stays, and the menu rows stay although both conditions hold.
TEST(AtspiRoles, HiddenChildrenAreLeftOutExceptMenus) {
  uint64_t showing = 1ull << ATSPI_STATE_SHOWING;
  struct Row {
    Facts child;
    bool nowhere;  // placed off every screen (INT_MIN) or at an empty rectangle
    bool hidden;
  };
  std::vector<Row> rows = {
      {facts(ATSPI_ROLE_FILLER, ATSPI_ROLE_PAGE_TAB), true, true},    // another notebook page
      {facts(ATSPI_ROLE_PUSH_BUTTON, ATSPI_ROLE_PANEL), true, true},  // a hidden widget
      {facts(ATSPI_ROLE_FILLER, ATSPI_ROLE_PAGE_TAB, {}, {}, showing), true, false},
      {facts(ATSPI_ROLE_TABLE_CELL, ATSPI_ROLE_TABLE), false, false},  // scrolled out: still placed
      {facts(ATSPI_ROLE_MENU, ATSPI_ROLE_COMBO_BOX), true, false},     // a closed combo box menu
      {facts(ATSPI_ROLE_POPUP_MENU, ATSPI_ROLE_MENU_ITEM), true, false},
      {facts(ATSPI_ROLE_MENU_ITEM, ATSPI_ROLE_MENU), true, false},
      {facts(ATSPI_ROLE_SEPARATOR, ATSPI_ROLE_POPUP_MENU), true, false},
      {facts(ATSPI_ROLE_MENU, ATSPI_ROLE_MENU_BAR), true, false},
  };
  for (auto& row : rows)
    EXPECT_EQ(hiddenFromParent(row.child, row.nowhere), row.hidden)
        << "role " << row.child.role << " in " << row.child.parentRole;
  // Staying among the children does not make an entry open: closed menu items are kept by
  // hiddenFromParent and recognised here by their missing showing bit.
  EXPECT_TRUE(closedMenuEntry(facts(ATSPI_ROLE_MENU_ITEM, ATSPI_ROLE_POPUP_MENU)));
  EXPECT_TRUE(closedMenuEntry(facts(ATSPI_ROLE_SEPARATOR, ATSPI_ROLE_POPUP_MENU)));
  EXPECT_FALSE(closedMenuEntry(facts(ATSPI_ROLE_MENU_ITEM, ATSPI_ROLE_POPUP_MENU, {}, {}, showing)));
  // A separator counts as a menu entry because of its parent; in a panel it is an ordinary
  // splitter, even when not showing.
  EXPECT_FALSE(closedMenuEntry(facts(ATSPI_ROLE_SEPARATOR, ATSPI_ROLE_PANEL)));
  EXPECT_TRUE(placedNowhere({INT32_MIN, INT32_MIN, 1, 1}));      // GTK
  EXPECT_TRUE(placedNowhere({INT32_MIN, INT32_MIN, 325, 103}));  // GTK, a notebook page keeps its size
  EXPECT_TRUE(placedNowhere({0, 0, 0, 0}));                      // Qt
  EXPECT_FALSE(placedNowhere({0, 0, 355, 25}));                  // a Qt menu item, relative to its menu
  // An empty size is not enough: it means "nowhere" at the origin, while at -500, 20 it is a real
  // place.
  EXPECT_FALSE(placedNowhere({-500, 20, 0, 0}));                 // empty but placed
  EXPECT_TRUE(unknownExtents({-1, -1, -1, -1}));                 // GTK 3, a tab that is not shown
  // The negative size decides, not the negative position, since an object may well lie left of or
  // above the screen's origin.
  EXPECT_FALSE(unknownExtents({-1, -1, 0, 0}));
  EXPECT_FALSE(unknownExtents({INT32_MIN, INT32_MIN, 1, 1}));
}

TEST(AtspiRoles, ToolkitQuirks) {
  for (std::string made : {"GtkSpinButton", "GtkDropDown", "GtkPopoverMenuBar"}) EXPECT_TRUE(madeUpName(made));
  // Near misses of the made-up pattern: the bare prefix, a space, punctuation or a lower-case
  // letter after it. An empty name does not count as made up either.
  for (std::string real : {"", "Gtk", "Gtk 4 demo", "GtkSpin!", "Gtkx", "Name:", "OK"}) EXPECT_FALSE(madeUpName(real));
  EXPECT_TRUE(reportsWindowRelative("GTK", "4.8.3"));
  EXPECT_FALSE(reportsWindowRelative("GTK", "3.24.38"));
  // The major version alone must not decide: Qt's 5 is above GTK's 4, yet Qt reports screen
  // positions.
  EXPECT_FALSE(reportsWindowRelative("Qt", "5.15.8"));
  EXPECT_TRUE(repeatsItsParent(facts(ATSPI_ROLE_PUSH_BUTTON), "Count", facts(ATSPI_ROLE_LABEL), "Count"));
  EXPECT_TRUE(repeatsItsParent(facts(ATSPI_ROLE_CHECK_BOX), "Remember me", facts(ATSPI_ROLE_LABEL), "Remember me"));
  EXPECT_FALSE(repeatsItsParent(facts(ATSPI_ROLE_PUSH_BUTTON), "Count", facts(ATSPI_ROLE_LABEL), "Count 0"));
  EXPECT_FALSE(repeatsItsParent(facts(ATSPI_ROLE_PANEL), "Count", facts(ATSPI_ROLE_LABEL), "Count"));
  // Two empty names are equal, but an unnamed label repeats nothing, so the names must also be
  // non-empty.
  EXPECT_FALSE(repeatsItsParent(facts(ATSPI_ROLE_PUSH_BUTTON), "", facts(ATSPI_ROLE_LABEL), ""));
  EXPECT_TRUE(toolkitAnswersGetAll("GTK"));
  EXPECT_FALSE(toolkitAnswersGetAll("Qt"));
  EXPECT_TRUE(toolkitListsActionsSafely("GTK"));
  EXPECT_TRUE(toolkitListsActionsSafely("Qt"));
  EXPECT_FALSE(toolkitListsActionsSafely("Chromium"));
  EXPECT_FALSE(toolkitListsActionsSafely("Gecko"));
  // Toolkit names are compared with case: "GTK" and "gtk" get opposite answers here, so folding
  // case would merge two different toolkits.
  EXPECT_FALSE(toolkitListsActionsSafely("gtk"));  // the office suite's GTK plugin
  EXPECT_TRUE(toolkitBuildsWebContentLazily("Chromium"));
  EXPECT_TRUE(toolkitBuildsWebContentLazily("Gecko"));
  EXPECT_FALSE(toolkitBuildsWebContentLazily("GTK"));
  EXPECT_TRUE(toolkitNamesByLabels("Chromium"));
  EXPECT_TRUE(toolkitNamesByLabels("Gecko"));
  EXPECT_FALSE(toolkitNamesByLabels("GTK"));
  EXPECT_FALSE(toolkitNamesByLabels("gtk"));
  EXPECT_TRUE(toolkitTakesClientsCheaply("GTK"));
  EXPECT_TRUE(toolkitTakesClientsCheaply("Chromium"));
  // Gecko and Chromium part ways here although the other browser checks treat them alike, so this
  // cannot be replaced by a general test for browsers.
  EXPECT_FALSE(toolkitTakesClientsCheaply("Gecko"));
  EXPECT_TRUE(toolkitListsChildrenCheaply("Chromium"));
  EXPECT_TRUE(toolkitListsChildrenCheaply("Gecko"));
  EXPECT_FALSE(toolkitListsChildrenCheaply("gtk"));  // the office suite's sheets would build every cell
}

// Two notations are parsed: three fields split by semicolons, where the last one is the
// accelerator, and plain keys joined by plus signs.
TEST(AtspiRoles, KeyBindings) {
  struct Row {
    std::string binding;
    std::string cmdChar;
    std::optional<int64_t> glyph;
    // Bit 8 is set when the primary modifier is missing. "<Primary><Shift>b" gives 1, "<Alt>F4"
    // gives 8 | 2 = 10, and "Ctrl+Alt+P" gives 2.
    int64_t mods;
  };
  // In "Ctrl++" the last plus is the key and not a separator. Escape and Return come back as a
  // glyph with an empty cmdChar, while Right comes back as the word "right" with no glyph.
  std::vector<Row> rows = {
      {"r;<Alt>p:c:r;<Primary>r", "R", std::nullopt, 0},
      {"b;<Alt>p:b;<Primary><Shift>b", "B", std::nullopt, 1},
      {"n;;<Control>n", "N", std::nullopt, 0},
      {"q;;<Alt>F4", "F4", std::nullopt, 8 | 2},
      {";;<Primary>plus", "+", std::nullopt, 0},
      {";;Escape", "", 27, 8},
      {";;<Primary>Return", "", 11, 0},
      {"Ctrl+Shift+S", "S", std::nullopt, 1},
      {"Ctrl++", "+", std::nullopt, 0},
      {"F5", "F5", std::nullopt, 8},
      {"Alt+Right", "right", std::nullopt, 8 | 2},
      {"Ctrl+Alt+P", "P", std::nullopt, 2},
      {";;<Alt>m", "M", std::nullopt, 8 | 2},  // GTK says mnemonics apart: this is a shortcut
  };
  for (auto& row : rows) {
    auto sc = parseKeyBinding(row.binding);
    // ASSERT ends the test at once, because the lines below dereference the optional; rows after a
    // failing one are then not run.
    ASSERT_TRUE(sc) << row.binding;
    EXPECT_EQ(sc->cmdChar, row.cmdChar) << row.binding;
    EXPECT_EQ(sc->glyph, row.glyph) << row.binding;
    EXPECT_EQ(sc->modifiers, row.mods) << row.binding;
  }
  // A binding whose last field is empty has no accelerator, whatever the earlier fields say.
  // "Alt+M" is refused as a mnemonic, though "Alt+Right" and ";;<Alt>m" above are shortcuts.
  for (std::string none : {"", "o;;", "<Alt>p;<Alt>p;", "Alt+M"}) EXPECT_FALSE(parseKeyBinding(none)) << none;
}

TEST(AtspiRoles, StateBits) {
  // The first word holds states 0 to 31 and the second those from 32 on, hence the subtraction.
  // After joining, a state is looked up by its full number; swapped words would fail both checks
  // that follow.
  uint64_t bits = stateBits({1u << ATSPI_STATE_FOCUSED, 1u << (ATSPI_STATE_READ_ONLY - 32)});
  EXPECT_TRUE(hasState(bits, ATSPI_STATE_FOCUSED));
  EXPECT_TRUE(hasState(bits, ATSPI_STATE_READ_ONLY));
  EXPECT_FALSE(hasState(bits, ATSPI_STATE_SHOWING));
}

}  // namespace
}  // namespace db::atspi
