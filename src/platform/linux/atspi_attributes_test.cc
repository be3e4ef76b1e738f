/*
 * Checks the attribute mapping with hand-built objects, so no bus, application or display is
 * needed. Most tests are tables whose rows give an object, an attribute or value, and the expected
 * outcome, and one loop runs them. The helpers bits and facts build the input, and show turns a
 * read into a string, so that a value, a failure and an undecided answer compare the same way.
 * NodeData holds references, so each test keeps the strings and optionals it points to in local
 * variables.
 */
#include "platform/linux/atspi_attributes.h"

#include <atspi/atspi-constants.h>
#include <gtest/gtest.h>

namespace db::atspi {
namespace {

// State constants are bit positions, not masks: ACTIVE is 1 and CHECKED is 4, so the two together
// give 2 + 16 = 18. The shift is done in 64 bits because some states, CHECKABLE among them, lie
// above bit 31.
uint64_t bits(std::initializer_list<uint32_t> states) {
  uint64_t out = 0;
  for (uint32_t s : states) out |= 1ull << s;
  return out;
}

// The parent defaults to a panel, which suits an ordinary widget; rows for windows pass the
// application role and rows for menu items a menu, because the parent's role is part of the facts.
Facts facts(uint32_t role, std::vector<std::string> ifaces = {}, uint64_t states = 0,
            uint32_t parentRole = ATSPI_ROLE_PANEL) {
  Facts f;
  f.role = role;
  f.parentRole = parentRole;
  f.interfaces = std::move(ifaces);
  f.states = states;
  return f;
}

// A read as one line: "ok:<value>", "fail:<code>" or "bus" (not decided by
// the fetched data).
std::string show(const std::optional<AXResult>& r) {
  // Tested before the code is read: an empty optional has no code, and it means that the caller
  // must ask further, not that the read failed.
  if (!r) return "bus";
  if (r->code != kAXSuccess) return "fail:" + std::to_string(r->code);
  if (auto* s = std::get_if<std::string>(&r->value)) return "ok:" + *s;
  if (auto* b = std::get_if<bool>(&r->value)) return *b ? "ok:true" : "ok:false";
  // std::to_string prints six decimals, so 1.0 is expected as "ok:1.000000" in the tables.
  if (auto* d = std::get_if<double>(&r->value)) return "ok:" + std::to_string(*d);
  // Reached by value types the tests do not print, such as a Point, and by a success without a
  // value.
  return "ok:?";
}

// Built from the constants, so the expected strings follow the codes if their numbers change.
const std::string kNoValue = "fail:" + std::to_string(kAXErrorNoValue);
const std::string kUnsupported = "fail:" + std::to_string(kAXErrorAttributeUnsupported);

TEST(AtspiAttributes, SourcesByInterface) {
  struct Row {
    const char* name;
    bool window;
    AttributeSource source;
  };
  // AXTitle, AXModal and AXMain appear with both window flags, because the flag alone moves them
  // to another group. AXEnabled of a window stays with Accessible, where the flag is used later to
  // judge its states.
  std::vector<Row> rows = {
      {"AXRole", false, AttributeSource::Accessible},
      {"AXTitle", false, AttributeSource::Accessible},
      {"AXTitle", true, AttributeSource::Window},
      {"AXModal", false, AttributeSource::Accessible},
      {"AXModal", true, AttributeSource::Window},
      {"AXEnabled", true, AttributeSource::Accessible},
      {"AXValue", false, AttributeSource::ValueText},
      {"AXPosition", false, AttributeSource::Component},
      {"AXSize", true, AttributeSource::Window},
      {"AXMain", true, AttributeSource::Window},
      {"AXMain", false, AttributeSource::Unsupported},
      {"AXFullScreen", false, AttributeSource::Unsupported},
      {"AXMenuItemCmdChar", false, AttributeSource::ActionMenu},
      {"AXMenuItemMarkChar", false, AttributeSource::ActionMenu},
      {"AXChildren", false, AttributeSource::Relatives},
      {"AXTitleUIElement", true, AttributeSource::Relatives},
      {"AXWindow", false, AttributeSource::Relatives},
      {"AXNoSuchThing", false, AttributeSource::Unsupported},
  };
  for (auto& row : rows)
    EXPECT_EQ(attributeSource(row.name, row.window), row.source) << row.name << " window " << row.window;
}

TEST(AtspiAttributes, ReadsFromFetchedData) {
  struct Row {
    Facts f;
    std::string name;  // the object's accessible name
    bool window;
    const char* attribute;
    std::string expected;
  };
  // Shared by a button row and a frame row: the same state must read as enabled for the first and
  // as not enabled for the second.
  uint64_t enabledOnly = bits({ATSPI_STATE_ENABLED});
  // "bus" rows pin down what must stay undecided: a answer given too early from the fetched data
  // would hide what the window manager or another object knows. An expected kUnsupported differs
  // from kNoValue in that the object does not have the attribute at all.
  std::vector<Row> rows = {
      {facts(ATSPI_ROLE_PUSH_BUTTON), "OK", false, "AXRole", "ok:AXButton"},
      {facts(ATSPI_ROLE_PUSH_BUTTON), "OK", false, "AXSubrole", kNoValue},
      {facts(ATSPI_ROLE_PUSH_BUTTON), "OK", false, "AXTitle", "ok:OK"},
      // A name the toolkit made up from the widget's type is no title.
      {facts(ATSPI_ROLE_SPIN_BUTTON), "GtkSpinButton", false, "AXTitle", "ok:"},
      // A label shows its name as its value, not as a title.
      {facts(ATSPI_ROLE_LABEL, {"Text"}), "Name:", false, "AXTitle", kNoValue},
      {facts(ATSPI_ROLE_LABEL, {"Text"}), "Name:", false, "AXValue", "ok:Name:"},
      // A window's title is the window manager's; a label window has none.
      {facts(ATSPI_ROLE_FRAME, {}, 0, ATSPI_ROLE_APPLICATION), "Main", true, "AXTitle", "bus"},
      // Enabled alone: enabled, except for a window (GTK sets it on insensitive windows).
      {facts(ATSPI_ROLE_PUSH_BUTTON, {}, enabledOnly), "", false, "AXEnabled", "ok:true"},
      {facts(ATSPI_ROLE_FRAME, {}, enabledOnly, ATSPI_ROLE_APPLICATION), "", true, "AXEnabled", "ok:false"},
      // A window is focused when active, other objects when focused.
      {facts(ATSPI_ROLE_FRAME, {}, bits({ATSPI_STATE_ACTIVE}), ATSPI_ROLE_APPLICATION), "", true, "AXFocused",
       "ok:true"},
      {facts(ATSPI_ROLE_ENTRY, {}, bits({ATSPI_STATE_ACTIVE}), ATSPI_ROLE_PANEL), "", false, "AXFocused", "ok:false"},
      // Modal: from the states, else for a window from the window manager.
      {facts(ATSPI_ROLE_DIALOG, {}, bits({ATSPI_STATE_MODAL}), ATSPI_ROLE_APPLICATION), "", true, "AXModal", "ok:true"},
      {facts(ATSPI_ROLE_DIALOG, {}, 0, ATSPI_ROLE_APPLICATION), "", true, "AXModal", "bus"},
      {facts(ATSPI_ROLE_PANEL), "", false, "AXModal", "ok:false"},
      {facts(ATSPI_ROLE_FRAME, {}, bits({ATSPI_STATE_ICONIFIED}), ATSPI_ROLE_APPLICATION), "", true, "AXMinimized",
       "ok:true"},
      {facts(ATSPI_ROLE_PANEL), "", false, "AXMain", kUnsupported},
      {facts(ATSPI_ROLE_FRAME, {}, 0, ATSPI_ROLE_APPLICATION), "", true, "AXFullScreen", "bus"},
      {facts(ATSPI_ROLE_CHECK_BOX, {}, bits({ATSPI_STATE_CHECKED})), "", false, "AXValue", "ok:1.000000"},
      {facts(ATSPI_ROLE_PASSWORD_TEXT, {"Text", "EditableText"}), "", false, "AXValue", kNoValue},
      {facts(ATSPI_ROLE_PUSH_BUTTON), "OK", false, "AXValue", kUnsupported},
      {facts(ATSPI_ROLE_PUSH_BUTTON), "", false, "AXPosition", "bus"},
      {facts(ATSPI_ROLE_PUSH_BUTTON), "", false, "AXChildren", "bus"},
      {facts(ATSPI_ROLE_MENU_ITEM, {}, 0, ATSPI_ROLE_MENU), "", false, "AXMenuItemCmdChar", "bus"},
      {facts(ATSPI_ROLE_PUSH_BUTTON), "", false, "AXNoSuchThing", kUnsupported},
  };
  // These rows leave description, attributes, text and number empty, so their results come from
  // role, states, interfaces and name alone.
  std::string none;
  std::optional<std::map<std::string, std::string>> noAttributes;
  std::optional<std::string> noText;
  std::optional<double> noNumber;
  for (auto& row : rows) {
    NodeData n{row.f, row.name, none, noAttributes, noText, noNumber, row.window};
    EXPECT_EQ(show(attributeFromData(n, row.attribute)), row.expected) << row.attribute << " of role " << row.f.role;
  }
}

// Entry and spin button get the same text and number, so only their facts can decide which one
// AXValue returns.
TEST(AtspiAttributes, ValuesTextAndPlaceholderFromTheSecondWave) {
  std::string none;
  std::optional<std::map<std::string, std::string>> attributes =
      std::map<std::string, std::string>{{"placeholder-text", "Your name"}};
  std::optional<std::string> text = "Ada";
  std::optional<double> number = 7;
  Facts entry = facts(ATSPI_ROLE_ENTRY, {"Text", "EditableText"});
  Facts spin = facts(ATSPI_ROLE_SPIN_BUTTON, {"Text", "Value"});
  // The number 7 is present as well, yet an entry must answer with its text.
  NodeData read{entry, none, none, attributes, text, number, false};
  EXPECT_EQ(show(attributeFromData(read, "AXValue")), "ok:Ada");
  EXPECT_EQ(show(attributeFromData(read, "AXPlaceholderValue")), "ok:Your name");
  // The reverse case: the text "Ada" is present, but a spin button must answer with its number.
  NodeData spun{spin, none, none, attributes, text, number, false};
  EXPECT_EQ(show(attributeFromData(spun, "AXValue")), "ok:7.000000");
  // Not read (the application did not answer in time): no value, not an empty one.
  std::optional<std::map<std::string, std::string>> noAttributes;
  // An empty optional stands for a read that brought nothing, unlike an optional holding "", which
  // would be a field that is really empty.
  std::optional<std::string> noText;
  std::optional<double> noNumber;
  NodeData unread{entry, none, none, noAttributes, noText, noNumber, false};
  EXPECT_EQ(show(attributeFromData(unread, "AXValue")), kNoValue);
  EXPECT_EQ(show(attributeFromData(unread, "AXPlaceholderValue")), kNoValue);
  // The facts still say that the value is a number, so its absence is no value and not
  // unsupported.
  NodeData unspun{spin, none, none, noAttributes, noText, noNumber, false};
  EXPECT_EQ(show(attributeFromData(unspun, "AXValue")), kNoValue);
}

TEST(AtspiAttributes, MenuItemShortcutsAndMarks) {
  // The fields are the character, the glyph and the modifiers. This one has a character and no
  // glyph, the next one a glyph and an empty character, so each read is seen both with and without
  // its part.
  Shortcut save{"S", std::nullopt, 0};
  Shortcut enter{"", 11, 8};
  EXPECT_EQ(show(shortcutAttribute("AXMenuItemCmdChar", save)), "ok:S");
  EXPECT_EQ(show(shortcutAttribute("AXMenuItemCmdGlyph", save)), kNoValue);
  EXPECT_EQ(show(shortcutAttribute("AXMenuItemCmdGlyph", enter)), "ok:11.000000");
  EXPECT_EQ(show(shortcutAttribute("AXMenuItemCmdModifiers", enter)), "ok:8.000000");
  // Without a shortcut even the character fails with no value, where a shortcut that has only a
  // glyph would give an empty string.
  EXPECT_EQ(show(shortcutAttribute("AXMenuItemCmdChar", std::nullopt)), kNoValue);

  // The four cases cover a checked item, an unchecked one known by its role, an unchecked one
  // known only by its state, and a plain item, which has no mark at all.
  EXPECT_EQ(show(markCharAttribute(facts(ATSPI_ROLE_CHECK_MENU_ITEM, {}, bits({ATSPI_STATE_CHECKED})))), "ok:\u2713");
  EXPECT_EQ(show(markCharAttribute(facts(ATSPI_ROLE_RADIO_MENU_ITEM))), "ok:");
  // Qt keeps the plain item role for checkable items.
  EXPECT_EQ(show(markCharAttribute(facts(ATSPI_ROLE_MENU_ITEM, {}, bits({ATSPI_STATE_CHECKABLE})))), "ok:");
  EXPECT_EQ(show(markCharAttribute(facts(ATSPI_ROLE_MENU_ITEM))), kNoValue);
}

TEST(AtspiAttributes, WhereWritesGo) {
  struct Row {
    const char* name;
    Value v;
    bool window;
    WriteTarget target;
  };
  // AXFocused appears three times: true raises a window, true grabs the focus for another object,
  // and false on another object has nowhere to go. AXValue goes to the object whether or not it is
  // a window.
  std::vector<Row> rows = {
      {"AXPosition", Point{1, 2}, true, WriteTarget::WindowFrame},
      {"AXSize", Size{3, 4}, true, WriteTarget::WindowFrame},
      {"AXPosition", Point{1, 2}, false, WriteTarget::Unsupported},
      {"AXMain", true, true, WriteTarget::WindowRaise},
      {"AXFocused", true, true, WriteTarget::WindowRaise},
      {"AXFocused", true, false, WriteTarget::GrabFocus},
      {"AXFocused", false, false, WriteTarget::Unsupported},
      {"AXValue", std::string("x"), false, WriteTarget::NodeValue},
      {"AXValue", std::string("x"), true, WriteTarget::NodeValue},
      {"AXTitle", std::string("x"), false, WriteTarget::Unsupported},
  };
  for (auto& row : rows) EXPECT_EQ(writeTarget(row.name, row.v, row.window), row.target) << row.name;

  struct ValueRow {
    Facts f;
    Value v;
    std::optional<double> number;
    std::optional<std::string> text;
    int code;
  };
  // The three objects cover both interfaces together, Value alone and EditableText alone, so the
  // same kind of string can end as a number, as text or as an error.
  Facts spin = facts(ATSPI_ROLE_SPIN_BUTTON, {"Text", "EditableText", "Value"});
  Facts slider = facts(ATSPI_ROLE_SLIDER, {"Value"});
  Facts entry = facts(ATSPI_ROLE_ENTRY, {"Text", "EditableText"});
  std::vector<ValueRow> values = {
      // A spin button's value is its number, even when written as text.
      {spin, std::string("42"), 42.0, std::nullopt, kAXSuccess},
      {spin, 2.5, 2.5, std::nullopt, kAXSuccess},
      {spin, std::string("many"), std::nullopt, std::string("many"), kAXSuccess},
      {slider, std::string("0.5"), 0.5, std::nullopt, kAXSuccess},
      {slider, std::string("half"), std::nullopt, std::nullopt, kAXErrorIllegalArgument},
      {slider, std::string("inf"), std::nullopt, std::nullopt, kAXErrorIllegalArgument},
      {slider, std::string(""), std::nullopt, std::nullopt, kAXErrorIllegalArgument},
      // A text field takes numbers as their text.
      {entry, std::string("12 apples"), std::nullopt, std::string("12 apples"), kAXSuccess},
      {entry, 3.0, std::nullopt, std::string("3"), kAXSuccess},
      {entry, true, std::nullopt, std::nullopt, kAXErrorIllegalArgument},
      {facts(ATSPI_ROLE_LABEL, {"Text"}), std::string("x"), std::nullopt, std::nullopt, kAXErrorAttributeUnsupported},
  };
  // The rows have no names, so the index, counted from 0, identifies a failing one. All three
  // fields are compared, which also proves that a write never fills both number and text, and
  // fills neither when it fails.
  for (size_t i = 0; i < values.size(); ++i) {
    ValueWrite w = valueWrite(values[i].f, values[i].v);
    EXPECT_EQ(w.number, values[i].number) << "row " << i;
    EXPECT_EQ(w.text, values[i].text) << "row " << i;
    EXPECT_EQ(w.code, values[i].code) << "row " << i;
  }
}

}  // namespace
}  // namespace db::atspi
