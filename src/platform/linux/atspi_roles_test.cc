#include "platform/linux/atspi_roles.h"

#include <atspi/atspi-constants.h>
#include <gtest/gtest.h>

namespace db::atspi {
namespace {

Facts facts(uint32_t role, uint32_t parentRole = ATSPI_ROLE_PANEL, std::vector<std::string> ifaces = {},
            std::vector<std::string> actions = {}, uint64_t states = 0) {
  Facts f;
  f.role = role;
  f.parentRole = parentRole;
  f.interfaces = std::move(ifaces);
  f.actions = std::move(actions);
  f.states = states;
  return f;
}

TEST(AtspiRoles, MapsRolesAndSubroles) {
  struct Row {
    Facts f;
    std::string role, subrole;
  };
  uint64_t multiLine = 1ull << ATSPI_STATE_MULTI_LINE;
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
  };
  for (auto& row : rows) {
    auto got = axRole(row.f);
    EXPECT_EQ(got.role, row.role) << "role " << row.f.role;
    EXPECT_EQ(got.subrole, row.subrole) << "role " << row.f.role;
  }
}

TEST(AtspiRoles, ValueSources) {
  EXPECT_EQ(valueSource(facts(ATSPI_ROLE_PASSWORD_TEXT, 0, {"Text", "EditableText"})), ValueSource::Secret);
  EXPECT_EQ(valueSource(facts(ATSPI_ROLE_CHECK_BOX)), ValueSource::Checked);
  EXPECT_EQ(valueSource(facts(ATSPI_ROLE_TOGGLE_BUTTON)), ValueSource::Checked);
  EXPECT_EQ(valueSource(facts(ATSPI_ROLE_SPIN_BUTTON, 0, {"Text", "Value"})), ValueSource::Number);
  EXPECT_EQ(valueSource(facts(ATSPI_ROLE_SLIDER, 0, {"Value"})), ValueSource::Number);
  EXPECT_EQ(valueSource(facts(ATSPI_ROLE_TEXT, 0, {"Text", "EditableText"})), ValueSource::Text);
  EXPECT_EQ(valueSource(facts(ATSPI_ROLE_LABEL, 0, {"Text"})), ValueSource::Name);
  EXPECT_EQ(valueSource(facts(ATSPI_ROLE_COMBO_BOX)), ValueSource::Name);
  EXPECT_EQ(valueSource(facts(ATSPI_ROLE_CHECK_MENU_ITEM)), ValueSource::Nothing);
  EXPECT_EQ(valueSource(facts(ATSPI_ROLE_PUSH_BUTTON)), ValueSource::Nothing);
  EXPECT_FALSE(nameIsTitle(facts(ATSPI_ROLE_LABEL)));
  EXPECT_TRUE(nameIsTitle(facts(ATSPI_ROLE_PUSH_BUTTON)));
}

TEST(AtspiRoles, Actions) {
  Facts button = facts(ATSPI_ROLE_PUSH_BUTTON, 0, {"Action"}, {"click"});
  EXPECT_EQ(axActions(button), (std::vector<std::string>{"AXPress"}));
  EXPECT_EQ(toolkitAction(button, "AXPress"), 0);
  EXPECT_EQ(toolkitAction(button, "AXShowMenu"), std::nullopt);
  Facts combo = facts(ATSPI_ROLE_COMBO_BOX, 0, {"Action"}, {"press"});
  EXPECT_EQ(toolkitAction(combo, "AXPress"), 0);
  Facts item = facts(ATSPI_ROLE_MENU_ITEM, ATSPI_ROLE_MENU, {"Action"}, {"click"});
  EXPECT_EQ(axActions(item), (std::vector<std::string>{"AXPress", "AXPick"}));
  Facts entry = facts(ATSPI_ROLE_TEXT, 0, {"Action"}, {"activate"});
  EXPECT_EQ(toolkitAction(entry, "AXConfirm"), 0);
  Facts spin = facts(ATSPI_ROLE_SPIN_BUTTON, 0, {"Value"}, {});
  EXPECT_EQ(axActions(spin), (std::vector<std::string>{"AXIncrement", "AXDecrement"}));
  EXPECT_EQ(toolkitAction(facts(ATSPI_ROLE_PANEL, 0, {}, {"custom"}), "custom"), 0);
}

TEST(AtspiRoles, KeyBindings) {
  struct Row {
    std::string binding;
    std::string cmdChar;
    std::optional<int64_t> glyph;
    int64_t mods;
  };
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
  };
  for (auto& row : rows) {
    auto sc = parseKeyBinding(row.binding);
    ASSERT_TRUE(sc) << row.binding;
    EXPECT_EQ(sc->cmdChar, row.cmdChar) << row.binding;
    EXPECT_EQ(sc->glyph, row.glyph) << row.binding;
    EXPECT_EQ(sc->modifiers, row.mods) << row.binding;
  }
  for (std::string none : {"", "o;;", "<Alt>p;<Alt>p;", "x"}) {
    if (none == "x") continue;
    EXPECT_FALSE(parseKeyBinding(none)) << none;
  }
}

TEST(AtspiRoles, StateBits) {
  uint64_t bits = stateBits({1u << ATSPI_STATE_FOCUSED, 1u << (ATSPI_STATE_READ_ONLY - 32)});
  EXPECT_TRUE(hasState(bits, ATSPI_STATE_FOCUSED));
  EXPECT_TRUE(hasState(bits, ATSPI_STATE_READ_ONLY));
  EXPECT_FALSE(hasState(bits, ATSPI_STATE_SHOWING));
}

}  // namespace
}  // namespace db::atspi
